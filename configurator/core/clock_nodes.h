// The concrete clock-tree nodes the family databases build: sources, sinks,
// peripheral gates, multiplexers, the PLL and two kinds of divider.
#pragma once

#include <string>
#include <vector>

#include "clock_block.h"

class CPeripheral;

// A fixed frequency with no input lead; only its output lead, 0.2 long, is drawn.
class CClockSource : public CRectClockBlock {
public:
    CClockSource(const char* label, int hz, float x, float y);
    int GetFrequency() override;

    int hz;
};

// A source that switches between several frequencies, always labelled "RC".
class CClockSourceMulti : public CRectClockBlock {
public:
    CClockSourceMulti(const std::vector<int>& choices, int defaultIndex, float x, float y);
    void Draw(ImDrawList* drawList) override;
    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    int GetFrequency() override;
    void Reset() override;
    bool IsDefault() override;
    void Switch();

    // The selectable frequencies in Hz; index picks one.
    std::vector<int> choices;
    int defaultIndex;
    int index;
};

// An end of the tree: an input lead and no output lead.
class CClockSink : public CRectClockBlock {
public:
    CClockSink(const char* label, ClockBlock* input, float x, float y);
    void Draw(ImDrawList* drawList) override;
    ImU32 GetInputColor(int index) override;
    void SetInput(ClockBlock* block, int index) override;
    int GetFrequency() override;

    // May be null; the sink then reads 0 Hz and the default colour.
    ClockBlock* input;
};

// A switch in front of a peripheral's clock, which it opens or closes through that peripheral.
class CClockGate : public CRectClockBlock {
public:
    CClockGate(const char* label, ClockBlock* input, float x, float y);
    void Draw(ImDrawList* drawList) override;
    ImU32 GetInputColor(int index) override;
    ImU32 GetColor() override;
    int GetFrequency() override;
    float DrawnTop() override;
    bool ClockOn() const;
    void Toggle();

    ClockBlock* input;
    // Set after construction; while it is null the gate stays closed.
    CPeripheral* peripheral = nullptr;
};

// Passes on the one input its index selects, drawn as a trapezoid rather than a box.
class CMux : public ClockBlock {
public:
    CMux(const char* label, const std::vector<ClockBlock*>& inputs, int defaultIndex, float x, float y);
    void Draw(ImDrawList* drawList) override;
    float DrawnTop() override;
    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    ImVec2 GetInputPort(int index) override;
    ImVec2 GetOutputPort() override;
    ImU32 GetInputColor(int index) override;
    void SetInput(ClockBlock* block, int index) override;
    int GetFrequency() override;
    void Reset() override;
    bool IsDefault() override;
    void Switch();

    int defaultIndex;
    // One slot per input; a slot may be null.
    std::vector<ClockBlock*> inputs;
    // One link style per input, all 0 (curve) at first.
    std::vector<int> linkStyles;
    std::vector<ImVec2> outline;
    std::string caption;
    bool showCaption = true;
    // How far the ports stand off the outline, in tree units.
    float stubLength = 0.2f;
    int index;

private:
    float SlotHeight() const;
};

// A ready PLL setting that ApplyPreset copies in.
struct PllPreset {
    const char* button;
    int divPre, loop, divOutput;
    const char* tooltip;  // null: none
};

// While enabled, gives its input divided by divPre, times loop, divided by divOutput.
class CPLL : public CRectClockBlock {
public:
    CPLL(ClockBlock* input, int loop, float x, float y);
    void Draw(ImDrawList* drawList) override;
    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    ImU32 GetInputColor(int index) override;
    void SetInput(ClockBlock* block, int index) override;
    int GetFrequency() override;
    void Reset() override;
    bool IsDefault() override;

    // Output after a wake-up: the loop kept, the dividers at reset values.
    int GetFrequencyAfterWakeup();
    // The editor's figures: f_vco = f_in * loop / divPre, f_pll = f_vco / divOutput.
    long long EditorVco();
    long long EditorPll();
    void ApplyPreset(const PllPreset& p);
    virtual const std::vector<PllPreset>& Presets() const;

    // The ranges of the editor's fields (DrawEditor), in which a design's
    // values are read.
    static constexpr int kDivPreMin = 1, kDivPreMax = 63;
    static constexpr int kLoopMin = 1, kLoopMax = 255;
    static constexpr int kDivOutputMin = 1, kDivOutputMax = 63;

    ClockBlock* input;
    bool resetEnable = true;
    bool editorOpen = false;
    std::string editorTitle;
    // The values Reset restores: resetLoop comes from the constructor, and the dividers default to
    // 5 and 1.
    int resetLoop, resetDivPre = 5, resetDivOutput = 1;
    bool enable = true;
    int loop, divPre = 5, divOutput = 1;

protected:
    virtual const char* DrawFunctionName() const { return "CPLL::Draw"; }
    void DrawEditor();
};

// A PLL with its own preset list; otherwise as CPLL.
class CCedarPLL : public CPLL {
public:
    using CPLL::CPLL;
    const std::vector<PllPreset>& Presets() const override;

protected:
    const char* DrawFunctionName() const override { return "CCedarPLL::Draw"; }
};

// Multiplies its input by multi and divides by div, each read from a design within its own range.
class CDivider : public CRectClockBlock {
public:
    CDivider(const char* label, ClockBlock* input, float x, float y, int div, int divMin, int divMax, int multi,
             int multiMin, int multiMax);
    void Draw(ImDrawList* drawList) override;
    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    ImU32 GetInputColor(int index) override;
    int GetFrequency() override;
    void Reset() override;
    bool IsDefault() override;

    ClockBlock* input;
    // The values Reset restores.
    int resetMulti, resetDiv;
    int multiMin, multiMax, multi;
    int divMin, divMax, div;
};

// A divider that also has an enable flag, saved under "en".
class CDivider2 : public CDivider {
public:
    CDivider2(const char* label, ClockBlock* input, float x, float y, int div, int divMin, int divMax, int multi,
              int multiMin, int multiMax, bool resetEnable);
    void Draw(ImDrawList* drawList) override;
    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    int GetFrequency() override;
    void Reset() override;

    // Off from construction until Reset sets it to resetEnable or a design loads "en".
    bool enable = false;
    bool resetEnable;
};
