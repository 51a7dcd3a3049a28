// The chip model being edited: package, pin tables, peripherals and clock
// tree of one model, the view state of the two canvases and the design-check
// counters. Families derive from it and override the family hooks.
#pragma once

#include <cstdarg>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "package.h"
#include "records.h"

class CPeripheral;
class ClockBlock;

class CChip {
public:
    CChip(int modelIndex, int packageCode, PinDef* pinTable, CPeripheral** peripheralList, int peripheralCount,
          ClockBlock** blockList, int blockCount);
    virtual ~CChip();
    CChip(const CChip&) = delete;
    CChip& operator=(const CChip&) = delete;

    virtual std::string Save();
    virtual void Load(const std::string& line);
    virtual void ResetAll();
    virtual void OpenHelpFor(CPeripheral* p);
    virtual void ShowReport(CPeripheral* p);
    virtual void OpenHelp(const std::string& name);

    CPeripheral* FindPeripheral(const std::string& name) const;
    int Family() const;

    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ReportError(const std::string& source, const char* fmt, va_list args);
    void ReportWarning(const std::string& source, const char* fmt, va_list args);

    void ResetView(int view);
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
    ImVec2 canvasPos{0, 0};
    CPackage* package;
    float uiScale = 1.0f;
    int errorCount = 0, warningCount = 0;
    bool showPinUsage = false;
    PinUseMap pinUses;
    std::vector<std::pair<std::string, std::string>> snippetReplacements;
    int snippetInstance = 0;
};
