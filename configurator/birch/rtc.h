// The real-time clock "RTC": start time, alarm, interrupt sources, deep-sleep
// wake-up and free-running mode. Its code goes into the SoC init function.
#pragma once

#include <cstdint>

#include "peripheral.h"

namespace Birch {

// Saved whole as the design pair "cfg" (little-endian).
struct RtcConfig {
    int32_t days, hours, minutes, seconds;
    int32_t alarmHour, alarmMinute, alarmSecond;
    uint8_t irqAlarm, irqDay, irqHour, irqMinute, irqSecond, irqHalfSecond;
    uint8_t wakeOnAlarm;
    uint8_t freeRun;
};
static_assert(sizeof(RtcConfig) == 36);

class CRTC : public CPeripheral {
public:
    explicit CRTC(const CPinCodeGen* emitter);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSocInitCode() override;
    void DoDrawEditor() override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    // The status line "Enabled" / "Disabled" of the box; other families'
    // real-time clocks draw theirs with it too.
    static void DrawStatus(const CPeripheral& p);
    // The Hour, Minute and Second rows of the editor over three ints.
    void DrawTimeEditor(int32_t* hms, float labelWidth);

    RtcConfig cfg{};  // zero until the first Reset
};

}  // namespace Birch
