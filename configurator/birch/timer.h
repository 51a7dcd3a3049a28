// One timer block "TIMER0".."TIMER2": two channels, each split into timers
// of 32, 16 or 8 bits or combined with a PWM output. Other families reuse it
// with their own emitter and output pin functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peripheral.h"

namespace Birch {

// One channel; two of them are saved back to back as the design pair "cfg".
struct TimerChannelConfig {
    uint8_t use;
    uint8_t reserved[3];
    int32_t mode;         // 0..5, see timer_mode_names
    int32_t clockSource;  // 0 the timer's own clock, 1 PCLK
    uint32_t counter[4];  // in PWM modes [2] is the low and [3] the high period
    uint8_t enable[4];    // [3] enables the PWM
    uint8_t intEnable[4];
    int32_t parkValue;
    int32_t outputA;
    int32_t outputB;
};
static_assert(sizeof(TimerChannelConfig) == 48);

extern const char* const timer_mode_names[6];

class CTimer : public CPeripheral {
public:
    // Output A of channel ch of timer k uses pin function
    // outputFunctionBase + 4k + 2ch, output B the next one.
    CTimer(const CPinCodeGen* emitter, const char* name, const std::vector<PinDef*>& ioPins,
           const char* clockGateItem, const char* irqCallbackId, int outputFunctionBase = 28);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // The SDK calls of one channel; empty for a mode outside 0..5.
    std::string GenChannelCode(int ch) const;
    // Modes 3 to 5 drive the PWM output, whether or not the channel is used.
    // Modes 3 to 5; a mode read from a design outside 0 to 5 is none.
    bool UsedAsPwm(int ch) const { return cfg[ch].mode >= 3 && cfg[ch].mode <= 5; }
    int OutputFunction(int ch, int output) const { return outputFunctionBase + 4 * instance + 2 * ch + output; }

    void DrawTimerEditor(int ch, int sub, int bits, float labelWidth);
    void DrawPWMEditor(int ch, int bits, float labelWidth);

    std::vector<PinDef*> outputCandidates[4];  // ch0 A, ch0 B, ch1 A, ch1 B
    char regBaseName[100] = {};
    TimerChannelConfig cfg[2]{};
    int outputFunctionBase;

private:
    void DrawClockRow(int ch, float labelWidth);
};

}  // namespace Birch
