// Small fixtures shared by the core tests: a pin table, a chip of a chosen
// family built on it, and a Dear ImGui context without window or renderer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "check_sink.h"
#include "chip.h"
#include "records.h"

// The IO numbers of a pin list, in its order.
std::vector<int> ios(const std::vector<PinDef*>& pins);
// The numbers first..last.
std::vector<int> range(int first, int last);
// The names of a chip's peripherals, in its order.
std::vector<std::string> names(const CChip& chip);
// The design text loaded into a fresh chip of the model and saved again.
std::string round_trip(int model, const std::string& text);
// Whether part occurs in text.
bool contains(const std::string& text, const std::string& part);

// A 32-pin table: pin 0 "VBAT", pin 1 "RSTB", then IO pads IO0..IO29 on pins 2..31.
std::vector<PinDef> make_pin_table(int pins = 32);
std::vector<PinDef*> io_pads(std::vector<PinDef>& table);

// Model indices of one model of each family.
constexpr int kAlderModel = 0, kBirchModel = 6, kCedarModel = 11;

// A chip on a 32-pin QFN package with the given peripherals and blocks.
struct TestChip {
    TestChip(int model, std::vector<CPeripheral*> periphs, std::vector<ClockBlock*> blocks = {});
    std::vector<PinDef> table;
    std::vector<CPeripheral*> periphs;
    std::vector<ClockBlock*> blocks;
    std::unique_ptr<CChip> chip;
};

// Collects design-check lines for the lifetime of the object.
struct RecordChecks {
    RecordChecks() { set_check_sink(&sink); }
    ~RecordChecks() { set_check_sink(nullptr); }
    std::vector<std::string> Errors() const { return sink.Texts(CheckLevel::Error); }
    std::vector<std::string> Warnings() const { return sink.Texts(CheckLevel::Warning); }
    RecordingCheckSink sink;
};

// A Dear ImGui context with a built font atlas and no backend.
class HeadlessUi {
public:
    HeadlessUi();
    ~HeadlessUi();
    void Frame(const std::function<void()>& draw);
    // Moves the mouse to pos and clicks with the left button over three frames.
    void Click(ImVec2 pos, const std::function<void()>& draw);
    // Runs draw inside a borderless window at the screen's top-left corner.
    static void InWindow(const std::function<void()>& draw);
    // One frame with the chip's top view, every peripheral's editor and the
    // clock tree.
    void DrawViews(CChip& chip);
    // DrawViews with every clock on and every editor open (their pin links
    // drawn), then one frame with its design check; the chip is left holding
    // no draw list of this context.
    void DrawEverything(CChip& chip);

private:
    ImGuiContext* ctx_;
};

// A character as the last rendered frame drew it: its glyph's rectangle on
// the screen, the top and height of its line, the draw list it is in, and
// whether the clipping rectangle it was drawn with hides part of it or all.
// Glyphs that the text drawing itself cut to a clipping rectangle are not
// among them.
struct DrawnGlyph {
    unsigned int c;
    ImVec2 min, max;
    float lineTop, lineHeight;
    const ImDrawList* list;
    bool clipped;
};
// All of them, or those of one draw list (a window's).
std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList* only = nullptr);
// The characters whose glyph centres lie in the rectangle, row by row (rows
// top to bottom, characters left to right, "\n" between rows; blanks draw
// no glyph). Lines less than half a line apart make one row, as text beside
// a framed control stands a little lower than the row's label.
std::string text_in(const std::vector<DrawnGlyph>& glyphs, ImVec2 min, ImVec2 max);
