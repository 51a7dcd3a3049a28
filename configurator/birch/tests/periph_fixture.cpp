/*
 * Implements the Birch test fixtures. A fake pin-code emitter builds its pad lists from the pins
 * it is given, and each of its Emit calls returns its name and arguments as one text line. The
 * file also holds a shared test pin table, a peripheral bench on a TestChip, and design-line
 * loading. Its UI helpers drive a headless Dear ImGui context by moving the mouse and clicking,
 * and they read hover and popup state from the global ImGui context after each frame. The pad
 * helpers hand out pointers into one static table, so those pointers stay valid for the whole test
 * run.
 */
#include "periph_fixture.h"

#include <algorithm>

#include <imgui_internal.h>

#include "chip.h"
#include "text_util.h"

void FakeEmitter::EnumSupportedPins(int function, std::vector<PinDef*>& out, const std::vector<PinDef*>& pins) const
{
    // Clearing first means a function below 1 yields an empty list rather than stale pads.
    out.clear();
    if (function < 1) return;
    auto it = only.find(function);
    for (PinDef* p : pins) {
        if (p->kind != kPinIo) continue;
        // Without an entry in only, every IO pad qualifies. With one, a pad is kept only if its IO
        // is listed, e.g. only[5] = {2, 7} keeps IO2 and IO7 for function 5.
        if (it != only.end() && std::find(it->second.begin(), it->second.end(), p->io) == it->second.end()) continue;
        out.push_back(p);
    }
}

std::vector<PinDef*> FakeEmitter::EnumSupportedPins(int function, const std::vector<PinDef*>& pins) const
{
    std::vector<PinDef*> r;
    EnumSupportedPins(function, r, pins);
    return r;
}

// Each emitter writes its name and arguments on one newline-ended line, so tests can search
// generated text for exact calls.
std::string FakeEmitter::Emit_PINCTRL_SetPadMux(int io, int f) const { return str_format("PadMux(%d, %d)\n", io, f); }
std::string FakeEmitter::Emit_PINCTRL_SelSwIn(int d, int c) const { return str_format("SelSwIn(%d, %d)\n", d, c); }
std::string FakeEmitter::Emit_PINCTRL_SelSpiPins(int port, int clk, int csn, int hold, int wp, int miso,
                                                 int mosi) const
{
    return str_format("SelSpiPins(%d, %d, %d, %d, %d, %d, %d)\n", port, clk, csn, hold, wp, miso, mosi);
}
std::string FakeEmitter::Emit_PINCTRL_SelIrIn(int io) const { return str_format("SelIrIn(%d)\n", io); }
std::string FakeEmitter::Emit_PINCTRL_SelI2sIn(int b, int l, int d) const
{
    return str_format("SelI2sIn(%d, %d, %d)\n", b, l, d);
}
std::string FakeEmitter::Emit_PINCTRL_SelPdmIn(int io) const { return str_format("SelPdmIn(%d)\n", io); }
std::string FakeEmitter::Emit_PINCTRL_SelKeyScanColIn(int c, int io) const
{
    return str_format("SelKeyScanColIn(%d, %d)\n", c, io);
}
std::string FakeEmitter::Emit_PINCTRL_SelPCAPIn(int c, int io) const { return str_format("SelPCAPIn(%d, %d)\n", c, io); }
std::string FakeEmitter::Emit_PINCTRL_SelQDECIn(int a, int b) const { return str_format("SelQDECIn(%d, %d)\n", a, b); }
std::string FakeEmitter::Emit_PINCTRL_SelUSB(int dp, int dm) const { return str_format("SelUSB(%d, %d)\n", dp, dm); }
std::string FakeEmitter::Emit_PINCTRL_EnableAnalog(int io) const { return str_format("EnableAnalog(%d)\n", io); }

static std::vector<PinDef>& test_table()
{
    // Built once on first use and never changed, so pad pointers into it outlive every test.
    static std::vector<PinDef> table = make_pin_table();
    return table;
}

const std::vector<PinDef*>& test_pads()
{
    static std::vector<PinDef*> pads = io_pads(test_table());
    return pads;
}

std::vector<PinDef*> test_pads_without(const std::vector<int>& ios)
{
    std::vector<PinDef*> r;
    // Drops each pad whose IO is listed and keeps the rest in table order.
    for (PinDef* p : test_pads())
        if (std::find(ios.begin(), ios.end(), p->io) == ios.end()) r.push_back(p);
    return r;
}

Bench::Bench(CPeripheral& p, int hz)
    : source("SRC", hz, 0, 0), gate(p.name.c_str(), &source, 1, 0), tc(kBirchModel, {&p}, {&source, &gate})
{
}

const PinUseMap& Bench::Uses()
{
    // This RecordChecks lives only for the call, so the check's messages are captured instead of
    // shown.
    RecordChecks checks;
    chip().RunDesignCheck();
    return chip().pinUses;
}

void load_line(CPeripheral& p, const std::string& line)
{
    for (const std::string& piece : split(line, ',')) {
        std::vector<std::string> kv = split(piece, '=');
        // Pieces that do not split into exactly two parts are skipped. Load's result is ignored,
        // so unknown keys pass silently.
        if (kv.size() == 2) p.Load(kv[0], kv[1]);
    }
}

std::vector<float> widgets_at(HeadlessUi& ui, float x, const std::function<void()>& draw)
{
    std::vector<float> centers;
    ImGuiID last = 0;
    float top = 0;
    ImGuiIO& io = ImGui::GetIO();
    // Walks y from 1 to 699 in steps of 2, drawing one frame per step so ImGui updates the hovered
    // ID.
    for (float y = 1; y < 700; y += 2) {
        io.MousePos = ImVec2(x, y);
        ui.Frame(draw);
        ImGuiID id = GImGui->HoveredId;
        if (id != last) {
            // The previous widget was hovered from top to y-2, so its center is the midpoint. For
            // example, hovered from 11 until a change at 31 gives 20. ID 0 (nothing hovered) is
            // never recorded, and a widget still hovered at the last step is not closed.
            if (last) centers.push_back((top + y - 2) / 2);
            last = id, top = y;
        }
    }
    return centers;
}

void click_at(HeadlessUi& ui, float x, float y, const std::function<void()>& draw, const std::string& type)
{
    ui.Click(ImVec2(x, y), draw);
    // With no text, only the click's frame is drawn.
    if (type.empty()) return;
    ImGuiIO& io = ImGui::GetIO();
    for (char c : type) {
        // Each character is queued and then consumed by its own frame.
        io.AddInputCharacter((unsigned)c);
        ui.Frame(draw);
    }
}

void click_popup_entry(HeadlessUi& ui, int i, const std::function<void()>& draw)
{
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
    if (!popup) return;
    float step = ImGui::GetTextLineHeightWithSpacing();
    // Assumes rows one text line (with spacing) tall, starting below the popup's top padding. The
    // click lands at row i's vertical center, 12 pixels inside the left edge.
    ui.Click(ImVec2(popup->Pos.x + 12, popup->Pos.y + popup->WindowPadding.y + i * step + step / 2), draw);
}
