// The SPI's box status and its properties editor.
#include "chip.h"
#include "periph_util.h"
#include "spi.h"
#include "text_util.h"
#include "ui_helpers.h"

// A gated instance shows only that line. The frequency row appears only for masters, the only role
// whose editor sets it.
void CSpiBase::DoDraw(float, float, float, float, ImDrawList*)
{
    if (!enableClk) {
        ImGui::TextDisabled("Clock Gated");
        return;
    }
    ImGui::BulletText("Role: %s", Master() ? "Master" : "Slave");
    if (Master()) ImGui::BulletText("Freq: %s", format_freq(freq).c_str());
}

// Widget ids combine this instance, editorFunction and the source line, so rows stay distinct
// between instances and between the families' classes.
void CSpiBase::DrawSettings(float W)
{
    const char* fn = editorFunction.c_str();
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    static const char* const addrLens[] = {"One Byte", "Two Bytes", "Three Bytes", "Four Bytes"};
    static const char* const polarities[] = {"Idle Low (0)", "Idle High (1)"};
    static const char* const phases[] = {"Changes on trailing edge (captures on leading) (0)",
                                         "Changes on leading edge (captures on trailing) (1)"};
    static const char* const ioModes[] = {"Single IO", "Dual IO", "Quad IO"};
    static const char* const ioHelp[] = {
        "Only one bit of data can be sent or received at a time.",
        "Using two data lines (Q0/Q1) allows two bits of data to be sent or received at a time.",
        "Four data lines (Q0/Q1/Q2/Q3) are used, allowing four bits of data to be sent or received at once."};
    static const char* const mosiDirs[] = {"uni-directional", "bi-directional"};
    static const char* const mosiHelp[] = {
        "Two data lines, MISO and MOSI, are used for full-duplex data transmission",
        "One data line, MOSI (Two-way data line), for half-duplex data transmission"};
    static const char* const bitOrders[] = {"MSB First", "LSB First"};
    static const char* const transModes[] = {"Simultaneously Write/Read",
                                             "Write Only",
                                             "Read Only",
                                             "Write, Read",
                                             "Read, Write",
                                             "Write, Dummy, Read",
                                             "Read, Dummy, Write",
                                             "None Data (must enable CmdEn or AddrEn in Master)",
                                             "Dummy, Write",
                                             "Dummy, Read"};
    // Address and command phase options exist only for a master, and data-only only for a slave.
    // The hidden values keep their settings, and GenSetupCode still writes them.
    if (Master()) {
        EditorRow("Enable Address Phase", W);
        ImGui::Checkbox(id(__LINE__), &addrEn);
        if (addrEn) {
            EditorRow("Address Len", W);
            index_combo(id(__LINE__), &addrLen, addrLens, 4);
        }
        EditorRow("Enable Command Phase", W);
        ImGui::Checkbox(id(__LINE__), &cmdEn);
    } else {
        EditorRow("Data Only", W);
        ImGui::Checkbox(id(__LINE__), &slaveDataOnly);
    }
    if (Master()) {
        EditorRow("Clock frequency", W);
        const char* hz = unique_id("Hz", this, fn, __LINE__).c_str();
        leave_room_for_label(hz);
        // After an edit, UpdateClockDivider replaces freq with the achievable value. Its stepping
        // rule means a step too small to change the result still moves the divider one place.
        if (ImGui::InputInt(hz, &freq, 2000, 5000)) UpdateClockDivider();
    }
    EditorRow("Polarity (CPOL)", W);
    index_combo(id(__LINE__), &polarity, polarities, 2);
    EditorRow("Phase (CPHA)", W);
    index_combo(id(__LINE__), &phase, phases, 2);
    EditorRow("Data Width", W);
    const char* bits = unique_id("bits", this, fn, __LINE__).c_str();
    leave_room_for_label(bits);
    // Data width runs from 8 to 32 bits; GenSetupCode writes it less one.
    ImGui::SliderInt(bits, &dataWidth, 8, 32);
    EditorRow("IO Mode", W);
    index_combo(id(__LINE__), &qualMode, ioModes, 3);
    // Shows help text only for the three known modes.
    if (qualMode >= 0 && qualMode < 3) {
        ImGui::SameLine();
        help_marker(ioHelp[qualMode]);
    }
    // MOSI direction is offered only in single IO mode; dual and quad reset it to 0.
    if (qualMode == 0) {
        EditorRow("MOSI directional", W);
        index_combo(id(__LINE__), &MOSI_dir, mosiDirs, 2);
        if (MOSI_dir == 0 || MOSI_dir == 1) {
            ImGui::SameLine();
            help_marker(mosiHelp[MOSI_dir]);
        }
    } else {
        MOSI_dir = 0;
    }
    EditorRow("Bit Order", W);
    index_combo(id(__LINE__), &bitOrder, bitOrders, 2);
    EditorRow("Transfer Mode", W);
    index_combo(id(__LINE__), &transMode, transModes, 10);
    auto shows = [&](std::initializer_list<int> modes) {
        for (int m : modes)
            if (m == transMode) return true;
        return false;
    };
    // Each count is shown only for modes that have that phase in the table above: the write count
    // for modes with a write, the dummy count for 5, 6, 8 and 9, and the read count for modes with
    // a read. In mode 0 writing and reading happen together, so editing either count copies it to
    // the other.
    if (shows({0, 1, 3, 4, 5, 6, 8})) {
        EditorRow("Transfer count for Write", W);
        if (ImGui::SliderInt(id(__LINE__), &wrLen, 1, 512, "%d") && transMode == 0) rdLen = wrLen;
    }
    if (shows({5, 6, 8, 9})) {
        EditorRow("Dummy data count", W);
        ImGui::SliderInt(id(__LINE__), &dummyLen, 1, 4);
    }
    if (shows({0, 2, 3, 4, 5, 6, 9})) {
        EditorRow("Transfer count for Read", W);
        if (ImGui::SliderInt(id(__LINE__), &rdLen, 1, 512) && transMode == 0) wrLen = rdLen;
    }
}

void CSpiBase::DrawInterrupts(float W)
{
    const char* fn = editorFunction.c_str();
    auto id = [&](int line) { return unique_id("", this, fn, line).c_str(); };
    // The intMask bits are 4 for the Rx threshold, 8 for the Tx threshold, 16 for end of transfer
    // and 32 for a received command. A master's command box is treated as clear, so any change
    // rebuilds the mask without bit 32.
    bool rx = intMask & 4, tx = intMask & 8, end = intMask & 16, cmd = Master() ? false : (intMask & 32) != 0;
    bool changed = false;
    changed |= ImGui::Checkbox(unique_id("When Rx FIFO >= Threshold", this, fn, __LINE__).c_str(), &rx);
    if (rx) {
        EditorRow("Rx FIFO Threshold", W);
        ImGui::SliderInt(id(__LINE__), &rxThres, 0, 255);
    }
    changed |= ImGui::Checkbox(unique_id("When Tx FIFO <= Threshold", this, fn, __LINE__).c_str(), &tx);
    if (tx) {
        EditorRow("Tx FIFO Threshold", W);
        ImGui::SliderInt(id(__LINE__), &txThres, 0, 255);
    }
    changed |= ImGui::Checkbox(unique_id("When End of Transfer", this, fn, __LINE__).c_str(), &end);
    if (!Master()) changed |= ImGui::Checkbox(unique_id("When Received Command", this, fn, __LINE__).c_str(), &cmd);
    // The mask is rebuilt only when a checkbox changes, so other loaded bits survive until then;
    // for example, rx and end together give 20.
    if (changed) intMask = (rx ? 4 : 0) + (tx ? 8 : 0) + (end ? 16 : 0) + (cmd ? 32 : 0);
    // Handler settings are shown only when some interrupt source is enabled.
    if (intMask != 0) DoDrawEditIsr(W);
}

void CSpiBase::DrawPins(float W)
{
    const char* fn = editorFunction.c_str();
    // The first SPI shows its fixed fast pads and offers to assign them. Other instances list
    // their high-speed pads, or only the 20 MHz limit when they have none.
    if (First()) {
        ImGui::TextUnformatted("About maximum CLK frequency:");
        ImGui::BulletText("Using High Speed pins, Master role: 96MHz CLK for Write/Read Only modes,\nother modes 48MHz");
        ImGui::BulletText("Using High Speed pins, Slave role: 24MHz");
        ImGui::BulletText("Otherwise: 20MHz");
        ImGui::TextDisabled("High Speed pin:");
        static const std::pair<const char*, int> rows[] = {{"CLK", kSpiClk}, {"MISO", kSpiMiso}, {"MOSI", kSpiMosi},
                                                           {"CSn", kSpiCsn}, {"WP", kSpiWp},     {"Hold", kSpiHold}};
        if (ImGui::BeginTable(unique_id("", this, fn, __LINE__).c_str(), 2,
                              ImGuiTableFlags_BordersInner | ImGuiTableFlags_BordersOuter)) {
            for (const auto& [label, sig] : rows) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(label);
                ImGui::TableNextColumn();
                ImGui::Text("IO%d", fast.pad[sig]);
            }
            ImGui::EndTable();
        }
        // A fast pad is assigned only when pad_with_io finds it among the signal's output
        // candidates; a signal whose pad is not offered keeps its choice.
        if (ImGui::Button(unique_id("Set to High Speed Pins", this, fn, __LINE__).c_str()))
            for (const auto& row : rows)
                if (pad_with_io(outCandidates[row.second], fast.pad[row.second])) Pin(row.second) = fast.pad[row.second];
    } else if (!highSpeedPins.empty()) {
        ImGui::TextUnformatted("About maximum CLK frequency:");
        ImGui::BulletText("Using High Speed pins: 24MHz");
        ImGui::BulletText("Otherwise: 20MHz");
        ImGui::TextDisabled("High speed pins: set CLK to IO%d,", fast.secondClk);
        ImGui::TextDisabled("and set others to HS pins:");
        for (int io : highSpeedPins) {
            // Entries outside the chip's pin list, or with no pin, are skipped.
            if (io < 0 || !chip || io >= (int)chip->ioPins.size() || !chip->ioPins[io]) continue;
            ImGui::SameLine();
            ImGui::TextDisabled("%s, ", chip->ioPins[io]->name.c_str());
        }
    } else {
        ImGui::TextUnformatted("Maximum CLK frequency: 20MHz");
    }
    static const char* const mosiLabels[] = {"MOSI", "MOSI (Q0)", "MOSI (Q0)"};
    static const char* const misoLabels[] = {"MISO", "MISO (Q1)", "MISO (Q1)"};
    static const char* const wpLabels[] = {"WP (optional)", "WP (optional)", "WP (Q2)"};
    static const char* const holdLabels[] = {"Hold (optional)", "Hold (optional)", "Hold (Q3)"};
    // Out-of-range modes fall back to the single IO labels.
    int q = qualMode >= 0 && qualMode < 3 ? qualMode : 0;
    // The combos leave room for the "(HS)" mark behind them.
    ImGui::PushItemWidth(-(ImGui::CalcTextSize("(HS)").x + ImGui::GetStyle().ItemSpacing.x));
    // The label is part of the id because every call shares the lambda's line number.
    auto row = [&](const char* label, int sig) {
        EditorRow(label, W);
        pin_combo(unique_id("", this, fn, __LINE__, label).c_str(), &Pin(sig), Candidates(sig));
        if (IsFastPin(sig)) {
            ImGui::SameLine();
            ImGui::TextUnformatted("(HS)");
        }
    };
    row("CSn", kSpiCsn);
    row("CLK", kSpiClk);
    // In bidirectional single IO, MOSI carries data both ways, so MISO, WP and Hold are not
    // offered and are cleared.
    row(q == 0 && MOSI_dir == 1 ? "MOSI (Bidirection)" : mosiLabels[q], kSpiMosi);
    if (MOSI_dir == 0) {
        row(misoLabels[q], kSpiMiso);
        row(wpLabels[q], kSpiWp);
        row(holdLabels[q], kSpiHold);
    } else {
        pinMISO = pinWP = pinHold = -1;
    }
    ImGui::PopItemWidth();
    // Links are drawn after the combos, so they show this frame's choices.
    for (int sig : {kSpiClk, kSpiCsn, kSpiMosi, kSpiMiso, kSpiWp, kSpiHold})
        draw_io_link(*this, Pin(sig), LinkDirection(sig));
}

// Role is editable even while the clock is gated. Settings and interrupts need the clock, while
// DMA and pins are always offered.
void CSpiBase::DoDrawEditor()
{
    const float W = 200;
    const char* fn = editorFunction.c_str();
    static const char* const roles[] = {"Master", "Slave"};
    ImGui::PushItemWidth(-2 * ImGui::GetFontSize());
    DoDrawEditClk(W);
    EditorRow("Role", W);
    index_combo(unique_id("", this, fn, __LINE__).c_str(), &role, roles, 2);
    if (enableClk && section_header(unique_id("Basic Settings", this, fn, __LINE__))) DrawSettings(W);
    if (enableClk && section_header(unique_id("Interrupt", this, fn, __LINE__))) DrawInterrupts(W);
    if (section_header(unique_id("DMA", this, fn, __LINE__))) {
        EditorRow("Enable Rx DMA", W);
        ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &dmaEn[0]);
        EditorRow("Enable Tx DMA", W);
        ImGui::Checkbox(unique_id("", this, fn, __LINE__).c_str(), &dmaEn[1]);
    }
    if (section_header(unique_id("Pins", this, fn, __LINE__))) DrawPins(W);
    ImGui::PopItemWidth();
}
