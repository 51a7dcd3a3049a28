// The watchdog "WDT": an interrupt timeout and a reset timeout chosen from
// two fixed lists of clock cycles, shown in seconds.
#pragma once

#include <cstdint>

#include "peripheral.h"

namespace Birch {

class CWDT : public CPeripheral {
public:
    static constexpr int kIntChoices = 16, kResetChoices = 8;
    static constexpr int kDefaultInt = 9, kDefaultReset = 7;

    explicit CWDT(const CPinCodeGen* emitter);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // Recomputes the seconds and their texts from the watchdog clock.
    void UpdateTimings();

    uint32_t intCycles[kIntChoices];
    uint32_t resetCycles[kResetChoices];
    char intTimeoutText[kIntChoices][100] = {};
    char resetTimeoutText[kResetChoices][100] = {};
    const char* intTimeoutItems[kIntChoices];
    const char* resetTimeoutItems[kResetChoices];
    float intTimeoutSec[kIntChoices] = {};
    float resetTimeoutSec[kResetChoices] = {};
    // Always within the tables: loading clamps them.
    int int_timeout = kDefaultInt;
    int reset_timeout = kDefaultReset;
    // The editor's name in its widget identities; a family sets its own.
    const char* editorFunction = "Birch::CWDT::DoDrawEditor";
};

}  // namespace Birch
