/*
 * Models the real-time clock, whose whole state is the RtcConfig record, saved and loaded as one
 * pair. Reset zeroes the record and turns free-running on. Validation and the SoC init code act on
 * the time only while enableClk is set, but disabling free-run is emitted either way.
 */
#include "rtc.h"

#include "periph_util.h"
#include "text_util.h"

namespace Birch {

// No clock gate item is given, and the clock starts disabled.
CRTC::CRTC(const CPinCodeGen* emitter) : CPeripheral("RTC", emitter, nullptr, "PLATFORM_CB_IRQ_RTC")
{
    enableClk = false;
}

std::string CRTC::Save() { return save_with_record(*this, cfg); }

bool CRTC::Load(const std::string& key, const std::string& value) { return load_with_record(*this, cfg, key, value); }

void CRTC::Reset()
{
    CPeripheral::Reset();
    cfg = RtcConfig{};
    cfg.freeRun = 1;
}

bool CRTC::DoValidate()
{
    if (enableClk && cfg.days > 31) {
        Error("Days must be in [0..0x1f]");
        return false;
    }
    return true;
}

std::string CRTC::GenSocInitCode()
{
    std::string s;
    if (enableClk) {
        append_format_line(s, "RTC_Enable(1);");
        append_format_line(s, "RTC_ModifyTime(%d, %d, %d, %d);", cfg.days, cfg.hours, cfg.minutes, cfg.seconds);
        if (cfg.irqAlarm || cfg.wakeOnAlarm)
            append_format_line(s, "RTC_ConfigAlarm(%d, %d, %d);", cfg.alarmHour, cfg.alarmMinute, cfg.alarmSecond);
        // Each clear flag becomes a literal 0, so with only irqSecond set the call reads
        // RTC_EnableIRQ(0 | 0 | 0 | RTC_IRQ_SECOND | 0 | 0).
        auto flag = [](uint8_t on, const char* text) { return on ? text : "0"; };
        append_format_line(s, "RTC_EnableIRQ(%s | %s | %s | %s | %s | %s);", flag(cfg.irqDay, "RTC_IRQ_DAY"),
                           flag(cfg.irqHour, "RTC_IRQ_HOUR"), flag(cfg.irqMinute, "RTC_IRQ_MINUTE"),
                           flag(cfg.irqSecond, "RTC_IRQ_SECOND"), flag(cfg.irqHalfSecond, "RTC_IRQ_HALF_SECOND"),
                           flag(cfg.irqAlarm, "RTC_IRQ_ALARM"));
        if (cfg.wakeOnAlarm) append_format_line(s, "RTC_EnableDeepSleepWakeupSource(1);");
    }
    if (!cfg.freeRun) append_format_line(s, "RTC_EnableFreeRun(0);");
    return s;
}

}  // namespace Birch
