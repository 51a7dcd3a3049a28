// The key scanner's box status, its properties editor and pin editor.
#include "keyscan.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"
#include "ui_helpers.h"

// Pin links are only drawn while the editor is open. With direction 0 the columns are drawn with 0
// and the rows with 1; direction 1 swaps them, which matches the direction field's rows-out and
// columns-in rule.
void CKeyScanBase::DoDraw(float, float, float, float, ImDrawList*)
{
    draw_activation_status(*this);
    if (!showEditor) return;
    for (int io : colPins) draw_io_link(*this, io, direction != 0 ? 1 : 0);
    for (int io : rowPins) draw_io_link(*this, io, direction == 0 ? 1 : 0);
}

// The class name is part of every widget id, and so is this object. That keeps the widgets of
// scanners with different sizes, or of two scanners, from sharing ImGui ids.
void CKeyScanBase::EditPins(float W)
{
    std::string fnText = className + "::EditPins";
    const char* fn = fnText.c_str();
    if (ImGui::Button(unique_id("Example Setup", this, fn, __LINE__).c_str())) AutoAssignPins(true);
    ImGui::SameLine();
    if (ImGui::Button(unique_id("Disable All", this, fn, __LINE__).c_str())) AutoAssignPins(false);
    // EndTabBar must only be called when BeginTabBar returned true, so a collapsed bar returns
    // here.
    if (!ImGui::BeginTabBar(unique_id("", this, fn, __LINE__).c_str())) return;
    // Each line i is matched with cands[i], so a candidate list must have at least as many entries
    // as its pin list. A line with no candidate pad is shown greyed out and cannot be edited.
    auto tab = [&](const std::string& title, std::vector<int>& pins, const std::vector<std::vector<PinDef*>>& cands) {
        if (!ImGui::BeginTabItem(title.c_str())) return;
        for (size_t i = 0; i < pins.size(); i++) {
            std::string label = str_format("# %d", (int)i);
            if (cands[i].empty()) {
                ImGui::TextDisabled("# %d (not available)", (int)i);
                continue;
            }
            EditorRow(label.c_str(), W);
            pin_combo(unique_id("", this, fn, __LINE__, (title + label).c_str()).c_str(), &pins[i], cands[i]);
        }
        ImGui::EndTabItem();
    };
    // The rows tab comes before the columns tab whatever the direction is.
    tab(rowTabLabel, rowPins, rowCandidates);
    tab(colTabLabel, colPins, colCandidates);
    ImGui::EndTabBar();
}

void CKeyScanBase::DoDrawEditor()
{
    const float W = 320;
    std::string fnText = className + "::DoDrawEditor";
    const char* fn = fnText.c_str();
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    auto cycles = [&](int line) { return unique_id("(cycles)", this, fn, line).c_str(); };
    ImGui::PushItemWidth(-6 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    DoDrawEditIsr(W);
    // The Basic, Debounce and Interrupts sections are hidden while the clock is gated; the Pins
    // section is always shown.
    if (enableClk && section_header(unique_id("Basic", this, fn, __LINE__))) {
        EditorRow("Run", W);
        byte_checkbox(id(__LINE__), &cfg.run);
        DoDrawEditDMA(W);
        if (useDMA) {
            EditorRow("\tFIFO trigger level", W);
            input_int_clamped(id(__LINE__), &cfg.fifoTriggerLevel, 0, 31);
        }
        // A family with no column-out function has colOutFunc at -1, so it never offers the
        // reverse direction.
        if (colOutFunc >= 0) {
            static const char* const dirs[] = {"Row as output, column as input", "Row as input,  column as output"};
            // The combo edits a copy, and a change goes through SetDirection instead of being
            // written to direction directly.
            int d = direction;
            EditorRow("Column/row IO direction", W);
            if (index_combo(id(__LINE__), &d, dirs, 2)) SetDirection(d);
        }
        EditorRow("Delay before starting a new round", W);
        input_int_clamped(cycles(__LINE__), &cfg.scanDelay, 0, 65535);
        // The label follows the direction: the first read happens on the inputs of each driven
        // line.
        EditorRow(direction == 0 ? "Delay before reading 1st COL on each ROW" : "Delay before reading 1st ROW on each COL",
                  W);
        input_int_clamped(cycles(__LINE__), &cfg.firstReadDelay, 0, 2047);
    }
    if (enableClk && section_header(unique_id("Debounce", this, fn, __LINE__))) {
        EditorRow("Enable", W);
        byte_checkbox(id(__LINE__), &cfg.debounceEn);
        if (cfg.debounceEn) {
            // The texts are rebuilt on every frame, so the frequencies shown follow the current
            // clock settings. The item pointers point into the member strings, so they stay valid
            // while the combo uses them.
            int clk32k = pinCodeGen->GetClk32k(), pclk = pinCodeGen->GetPCLK();
            debounceClkText[0] = str_format("Ext Clk \t (%sHz)", format_freq(clk32k).c_str());
            debounceClkText[1] = str_format("PClk \t\t (%sHz)", format_freq(pclk).c_str());
            debounceClkItems[0] = debounceClkText[0].c_str();
            debounceClkItems[1] = debounceClkText[1].c_str();
            EditorRow("Clock", W);
            index_combo(id(__LINE__), &cfg.debounceClk, debounceClkItems, 2);
            EditorRow("Counter", W);
            input_int_clamped(id(__LINE__), &cfg.debounceCounter, 0, 255);
            // The filtered width is counter / clock in milliseconds. For example, a counter of 32
            // on a 32768 Hz clock gives 32 * 1000 / 32768 ≈ 0.977 ms.
            double clk = cfg.debounceClk == 0 ? clk32k : pclk;
            ImGui::TextDisabled("Glitches (width <= %.3f ms) are filtered", cfg.debounceCounter * 1000.0 / clk);
        }
    }
    if (enableClk && section_header(unique_id("Interrupts", this, fn, __LINE__))) {
        EditorRow("When FIFO becomes full", W);
        byte_checkbox(id(__LINE__), &cfg.intFull);
        EditorRow("When FIFO becomes half full", W);
        byte_checkbox(id(__LINE__), &cfg.intHalfFull);
        EditorRow("When FIFO becomes empty", W);
        byte_checkbox(id(__LINE__), &cfg.intEmpty);
        EditorRow("When FIFO has M elements", W);
        byte_checkbox(id(__LINE__), &cfg.intFifoM);
        if (cfg.intFifoM) {
            EditorRow("\tM =", W);
            input_int_clamped(id(__LINE__), &cfg.fifoM, 0, 31);
        }
        EditorRow("When N round of scan ends", W);
        byte_checkbox(id(__LINE__), &cfg.intScansEnd);
        if (cfg.intScansEnd) {
            EditorRow("\tN =", W);
            input_int_clamped(id(__LINE__), &cfg.scansN, 1, 8);
        }
    }
    if (section_header(unique_id("Pins", this, fn, __LINE__))) EditPins(W);
    ImGui::PopItemWidth();
}
