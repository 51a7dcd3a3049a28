// The chip model being edited: package, pin tables, peripherals and clock
// tree of one model, the view state of the two canvases and the design-check
// counters. Families derive from it and override the family hooks.
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "package.h"
#include "records.h"

class CPeripheral;
class ClockBlock;

// A design line "NAME=key=value,..." as the chip read it.
struct LineRead {
    struct Pair {
        std::string key, value;
        std::string written;  // the value as the line wrote it (DesignPairs::Pair), for a message
        bool read = false;    // the peripheral or block took the key and its value
        // Read: the key's value as the peripheral or block now writes it
        // (whatever form the line wrote it in); empty when it writes no
        // pair of the key (a value it leaves out, as at its default).
        std::string asRead;
        std::string refused;  // the value was refused: what the key takes
    };
    std::string name;
    bool known = false;  // NAME is a peripheral or clock block of the model
    std::vector<Pair> pairs;
    bool stray = false;   // a piece that is no pair
    std::string comment;  // after the last pair, from the blanks before its mark
    // Every pair read and nothing else in the line: the program's own line
    // of NAME says all it said.
    bool took() const;
};

class CChip {
public:
    // pinTableSize: entries of pinTable when known; a table shorter than the
    // package is read only to its end and the missing pins are "NC".
    CChip(int modelIndex, int packageCode, PinDef* pinTable, CPeripheral** peripheralList, int peripheralCount,
          ClockBlock** blockList, int blockCount, int pinTableSize = -1);
    virtual ~CChip();
    CChip(const CChip&) = delete;
    CChip& operator=(const CChip&) = delete;

    virtual std::string Save();
    // Reads a design line "NAME=key=value,...": whether the peripheral or
    // clock block NAME took each of its pairs (ReadLine(line).took()).
    virtual bool Load(const std::string& line);
    // Reads a design line's pairs up to its comment (design_values.h), each
    // value in the forms its key takes, and tells what it did with each.
    LineRead ReadLine(const std::string& line);
    // Whether a design line of that NAME is the chip's: a peripheral or a
    // clock block of the model.
    bool TakesKey(const std::string& name) const;
    virtual void ResetAll();
    virtual bool Validate();
    virtual std::string GenSetupPeripherals();
    virtual std::string GenSocInit();
    virtual std::string GenOnLleInit();
    virtual std::string GenSetupPrologue();
    virtual std::string GenSetupEpilogue();
    virtual void DrawCodeGenIssues();
    virtual void OpenHelpFor(CPeripheral* p);
    virtual void ShowReport(CPeripheral* p);
    virtual void DrawPinView(ImDrawList* drawList);
    virtual void DrawClockTree(ImDrawList* drawList);
    virtual void DrawEmpty();
    virtual void OpenHelp(const std::string& name);
    virtual std::string GenClockGates();
    virtual std::string GenClockSelect();
    virtual std::string GenPllAndHclk();
    virtual std::string GenDmaSelect(const std::set<int>& items);
    virtual bool CheckClockTree();
    virtual bool CheckDma(const std::set<int>& items);
    virtual bool CheckPins(const PinUseMap& uses);
    virtual void DrawDmaRow(int item);
    // Runs first whenever the code file is built, before any other family
    // or peripheral code: per-generation state is reset here, once.
    virtual void StartCodeGeneration();

    // The whole generated file: the start hook, then "loom_soc_init",
    // "loom_setup_peripherals" and "loom_on_lle_init".
    std::string GenCodeFile();

    // Design check without drawing its summaries: counters, pin uses and
    // the DMA set. Validate draws on top of it.
    std::set<int> RunDesignCheck();
    // Applies the pairs of a design line to the clock block of that full
    // label; false when there is none or it did not take each pair.
    bool LoadBlockLine(const std::string& label, const std::string& value);
    void LoadSnippet(const std::string& peripheralName, std::vector<std::string>& lines);
    void ReadSnippet(const std::string& fileName, std::vector<std::string>& lines, int depth = 0);
    // The snippet page of a peripheral, written to "temp.html"; its path, or
    // empty after an error shown in the "Error" window.
    std::string WriteSnippetPage(CPeripheral* p);
    void DrawPeripheralFilter();

    CPeripheral* FindPeripheral(const std::string& name) const;
    // The clock block of exactly that full label ("##" suffix included), or null.
    ClockBlock* FindBlock(const std::string& label) const;
    int Family() const;

    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ReportError(const std::string& source, const char* fmt, va_list args);
    void ReportWarning(const std::string& source, const char* fmt, va_list args);

    // The default view of the current UI scale, which then fits itself.
    void ResetView(int view);
    // The view scales that Ctrl + wheel reaches: 1/8 to 8 times the
    // default scale of 170 pixels a unit times the UI scale.
    float MinViewScale() const { return uiScale * 170 / 8; }
    float MaxViewScale() const { return uiScale * 170 * 8; }
    void SetCursorToCanvas(float x, float y);
    ImVec2 CanvasToScreen(ImVec2 p) const;
    // Package pin index of an IO number, -1 when the chip has no such pad.
    int PinIndexOfIo(int io) const;

    std::string snippetsDir;
    std::string snippetSubject;
    std::vector<ClockBlock*> blocks;
    std::vector<CPeripheral*> peripherals;
    std::map<std::string, CPeripheral*> peripheralsByName;
    bool hasDma = false;
    int modelIndex;
    std::string modelName;
    std::vector<PinDef*> pins;
    std::vector<PinDef*> ioPins;
    std::vector<CodeGenIssue> codeGenIssues;
    float curScale;
    ImVec2 curOrigin{0, 0};
    int activeView = 0;
    float scalePinPeripherals, scaleClockTree;
    ImVec2 originPinPeripherals, originClockTree;
    // While the user has not zoomed or moved a view ([0] the top view, [1]
    // the clock tree), it fits itself to where it is drawn from the default
    // view of this scale (170 times the UI scale the default was made for,
    // the origin 100 times it); 0 once the user has.
    float viewFitFrom[2];
    // The top view's last fit was made for a window too small to show the
    // package (design_view_of tells what the design keeps then).
    bool topViewFitTooSmall = false;
    ImVec2 canvasPos{0, 0};
    std::unique_ptr<CPackage> package;
    float uiScale = 1.0f;
    int errorCount = 0, warningCount = 0;
    bool showPinUsage = false;
    PinUseMap pinUses;
    std::vector<std::pair<std::string, std::string>> snippetReplacements;
    int snippetInstance = 0;

private:
    std::vector<PinDef> missingPins_;  // "NC" stand-ins past a short table
};

// Deepest "#include" nesting of snippet files.
constexpr int kSnippetIncludeLimit = 16;

// The users of a pin joined with ", ".
std::string join_pin_users(const std::vector<PinUse>& users);
