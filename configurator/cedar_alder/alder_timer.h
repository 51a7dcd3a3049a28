// A hardware timer: wrapping, one-shot or free-running with an optional
// interrupt, or, where the instance allows it, the watchdog. The Alder
// timers write TMR_ calls; the same class serves real-time timers that write
// RTMR_ calls and cannot be the watchdog.
#pragma once

#include <string>

#include "peripheral.h"

namespace Alder {

class CTimer : public CPeripheral {
public:
    enum WorkMode { kWrapping = 0, kOneShot, kFreeRun };
    static constexpr int kModeCount = 3;

    CTimer(const char* name, const CPinCodeGen* pinCodeGen, const char* clockGateItem, const char* irqCallbackId,
           bool canBeWatchdog, bool rtmrCode, const char* timerBase);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // Name of the work mode, null for a loaded mode outside 0 to 2.
    const char* ModeName() const;
    // Mode 0's compare value: the timer clock divided by the frequency
    // (single precision, truncated), 0 when the frequency is not above 0;
    // false when it does not fit 32 bits, the value then being clamped.
    bool WrappingCompareValue(uint32_t* value);
    // What the timeout and the frequency take, when the count the code
    // writes of them does not fit 32 bits (the watchdog's, the wrapping
    // mode's compare value); empty when it fits or is not written.
    std::string UnfitTimeout();
    std::string UnfitFrequency();

    float labelWidth = 200;
    bool enable = false;
    bool enableIrq = false;
    bool asWatchdog = false;
    const bool canBeWatchdog;
    float wdtTimeout = 10.0f;  // seconds
    int workMode = kWrapping;
    float frequency = 1.0f;  // Hz, mode 0
    int compareValue = 0;    // timer clock cycles, modes 1 and 2
    char timerBase[20] = {};
    const bool rtmrCode;
    const char* const modeNames[kModeCount] = {"Wrapping", "One Shot", "Free Run"};

private:
    void DrawIsr();
};

}  // namespace Alder
