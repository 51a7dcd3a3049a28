// The keyboard-matrix scanner model "KeyScan" of the Birch and Cedar
// families. The logic lives in CKeyScanBase; each family declares its own
// CGenKeyScan template over the column and row counts and builds it with its
// emitter and its pin functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "peripheral.h"

// Pin functions of column 0 and row 0 in both directions; line i uses the
// function + i; -1 when the family has no such function.
struct KeyScanPinFunctions {
    int colIn, rowOut, colOut, rowIn;
};

// Saved whole as the design pair "cfg" (little-endian).
struct KeyScanConfig {
    uint8_t run;
    uint8_t debounceEn;
    uint8_t reserved1[2];
    int32_t debounceCounter;   // 0..255
    int32_t debounceClk;       // 0 the 32 kHz clock, 1 the peripheral clock
    int32_t firstReadDelay;    // 0..2047 cycles
    int32_t scanDelay;         // 0..65535 cycles
    int32_t fifoTriggerLevel;  // 0..31
    uint8_t intFull, intEmpty, intHalfFull, intScansEnd, intFifoM;
    uint8_t reserved2[3];
    int32_t fifoM;   // 0..31
    int32_t scansN;  // 1..8
};
static_assert(sizeof(KeyScanConfig) == 40);

class CKeyScanBase : public CPeripheral {
public:
    static constexpr int kRegisters = 10;
    using Registers = std::array<uint32_t, kRegisters>;
    static constexpr Registers kResetRegs = {0, 0, 0, 0, 0, 64, 0, 1288, 4624, 20};

    CKeyScanBase(const CPinCodeGen* emitter, const std::vector<PinDef*>& pins, int cols, int rows,
                 const KeyScanPinFunctions& functions, const std::string& className);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;
    // The pin editor (rows and columns tabs).
    virtual void EditPins(float labelWidth);

    void SetDirection(int d);
    // "Example Setup" (fill) or clearing every pin.
    void AutoAssignPins(bool fill);
    static uint32_t PinMask(const std::vector<int>& ios);
    // The register values that the settings give.
    Registers ComputeRegisters() const;

    Registers resetRegs = kResetRegs;
    std::string debounceClkText[2];
    const char* debounceClkItems[2] = {nullptr, nullptr};
    KeyScanConfig cfg{};
    int32_t direction = 0;  // 0 rows out, columns in; 1 the reverse
    std::vector<int> colPins, rowPins;
    std::vector<PinDef*> modelPins;
    int colInFunc, rowOutFunc, colOutFunc, rowInFunc;
    std::string rowTabLabel, colTabLabel;
    std::vector<std::vector<PinDef*>> colCandidates, rowCandidates;
    std::string className;

private:
    void SaveLines(std::string& out, const char* key, const std::vector<int>& pins,
                   const std::vector<std::vector<PinDef*>>& candidates) const;
    bool LoadLines(const std::string& value, std::vector<int>& pins,
                   const std::vector<std::vector<PinDef*>>& candidates);
};

namespace Birch {

extern const KeyScanPinFunctions key_scan_pin_functions;

template <int Cols, int Rows>
class CGenKeyScan : public CKeyScanBase {
public:
    CGenKeyScan(const CPinCodeGen* emitter, const std::vector<PinDef*>& pins)
        : CKeyScanBase(emitter, pins, Cols, Rows, key_scan_pin_functions,
                       "Birch::CGenKeyScan<" + std::to_string(Cols) + "," + std::to_string(Rows) + ">")
    {
    }
};

class CBirchKeyScan : public CGenKeyScan<20, 20> {
public:
    using CGenKeyScan::CGenKeyScan;
};

}  // namespace Birch
