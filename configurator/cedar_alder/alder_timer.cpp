#include "alder_timer.h"

#include <cfloat>
#include <cmath>

#include "late_values.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

CTimer::CTimer(const char* name, const CPinCodeGen* pinCodeGen, const char* clockGateItem, const char* irqCallbackId,
               bool canBeWatchdog, bool rtmrCode, const char* timerBase)
    : CPeripheral(name, pinCodeGen, clockGateItem, irqCallbackId), canBeWatchdog(canBeWatchdog), rtmrCode(rtmrCode)
{
    set_bounded_text(this->timerBase, sizeof this->timerBase, timerBase ? timerBase : "");
}

std::string CTimer::Save()
{
    std::string s = CPeripheral::Save();
    if (canBeWatchdog) {
        s += str_format("asWdt=%d,", asWatchdog ? 1 : 0);
        s += str_format("wdtTimeout=%f,", wdtTimeout);
    }
    s += str_format("enable=%d,", enable ? 1 : 0);
    s += str_format("workMode=%d,", workMode);
    s += str_format("freq=%f,", frequency);
    s += str_format("compValue=%d,", compareValue);
    s += str_format("enableIrq=%d,", enableIrq ? 1 : 0);
    return s;
}

// While the timer is the watchdog (an "asWdt" read before), the timer's
// own settings that follow are read and dropped: they keep their values.
//
// The timeout and the frequency give counts that the code writes into 32-bit
// fields; whether they fit is known once the whole design is read (the
// clock lines follow the timer's line, a line may set the mode after the
// frequency), so their checks are handed over then (late_values.h).
bool CTimer::Load(const std::string& key, const std::string& value)
{
    if (canBeWatchdog && key == "asWdt") return read_flag(value, asWatchdog);
    if (canBeWatchdog && key == "wdtTimeout") {
        const float before = wdtTimeout;
        if (!read_fraction(value, wdtTimeout, 0.0f, FLT_MAX)) return false;
        defer_value_check({key, value, [this] { return UnfitTimeout(); }, [this, before] { wdtTimeout = before; }});
        return true;
    }
    const bool dropped = canBeWatchdog && asWatchdog;
    bool flag = false;
    int whole = 0;
    float number = 0;
    if (key == "enable") return read_flag(value, dropped ? flag : enable);
    if (key == "workMode") return read_int(value, dropped ? whole : workMode, 0, kModeCount - 1);
    if (key == "freq" && !dropped) {
        const float before = frequency;
        if (!read_fraction(value, frequency, -FLT_MAX, FLT_MAX)) return false;
        defer_value_check({key, value, [this] { return UnfitFrequency(); }, [this, before] { frequency = before; }});
        return true;
    }
    if (key == "freq") return read_fraction(value, number, -FLT_MAX, FLT_MAX);
    if (key == "compValue") return read_int(value, dropped ? whole : compareValue, INT_MIN, INT_MAX);
    if (key == "enableIrq") return read_flag(value, dropped ? flag : enableIrq);
    return CPeripheral::Load(key, value);
}

void CTimer::Reset()
{
    CPeripheral::Reset();
    enable = enableIrq = asWatchdog = false;
    wdtTimeout = 10.0f;
    workMode = kWrapping;
    frequency = 1.0f;
    compareValue = 0;
}

const char* CTimer::ModeName() const
{
    return workMode >= 0 && workMode < kModeCount ? modeNames[workMode] : nullptr;
}

bool CTimer::WrappingCompareValue(uint32_t* value)
{
    *value = 0;
    if (!(frequency > 0)) return true;
    float q = (float)GetClock() / frequency;
    // A clock that overflowed 32 bits upstream reads negative: no period.
    if (!(q >= 0)) return true;
    if (q >= 4294967296.0f) {
        *value = UINT32_MAX;
        return false;
    }
    *value = (uint32_t)q;
    return true;
}

// The watchdog's count, 24 MHz times the timeout, in single precision as the
// design check takes it.
static bool timeout_fits(float seconds) { return seconds * 2.4e7f < 4294967296.0f; }

std::string CTimer::UnfitTimeout()
{
    if (!(canBeWatchdog && asWatchdog) || timeout_fits(wdtTimeout)) return "";
    return "a timeout in seconds from 0 below 178.956971, as the watchdog counts it in 32 bits at 24 MHz";
}

std::string CTimer::UnfitFrequency()
{
    // The compare value is written only in the wrapping mode of a timer
    // that is not the watchdog, with its clock on.
    uint32_t cmp;
    if ((canBeWatchdog && asWatchdog) || !enableClk || workMode != kWrapping || WrappingCompareValue(&cmp)) return "";
    const double lowest = std::ceil((double)GetClock() / 4294967296.0 * 1e6) / 1e6;
    return str_format("0 and below, or a frequency in Hz from %.6f up, at which the compare value (the timer's clock, "
                      "%sHz, divided by it) fits 32 bits",
                      lowest, format_freq(GetClock()).c_str());
}

bool CTimer::DoValidate()
{
    if (canBeWatchdog && asWatchdog) {
        bool ok = true;
        // A timeout that is not a number is no timeout at all.
        if (!(wdtTimeout >= 0.002f)) {
            Error("Watchdog timeout too small.");
            ok = false;
        }
        if (!timeout_fits(wdtTimeout)) {
            Error("Watchdog timeout too large.");
            ok = false;
        }
        return ok;
    }
    // Loaded values the editor never offers.
    if (enableClk && !ModeName()) {
        Error("work mode %d is not valid.", workMode);
        return false;
    }
    uint32_t cmp;
    if (enableClk && workMode == kWrapping && !WrappingCompareValue(&cmp)) {
        Error("frequency (%.3f) is too low: the compare value exceeds 32 bits.", frequency);
        return false;
    }
    if (!enable) return true;
    float f;
    if (workMode == kWrapping)
        f = frequency;
    else if (workMode == kOneShot)
        f = (float)GetClock() / (float)compareValue;
    else
        return true;
    if (f > 1000) Warning("frequency (%.1f) seems too high.", f);
    return true;
}

std::string CTimer::GenSetupCode()
{
    if (canBeWatchdog && asWatchdog)
        return str_format(
            "if (!IS_DEBUGGER_ATTACHED())\n{\n    TMR_WatchDogEnable((uint32_t)(TMR_CLK_FREQ * %f));\n}\n", wdtTimeout);
    std::string s;
    if (enableClk) {
        const char* p = rtmrCode ? "RTMR" : "TMR";
        s += str_format("%s_SetOpMode(%s, %d);\n", p, timerBase, workMode);
        if (workMode == kWrapping) {
            uint32_t cmp;
            WrappingCompareValue(&cmp);
            s += str_format("%s_SetCMP(%s, %u);\n", p, timerBase, cmp);
        } else if (workMode == kOneShot || workMode == kFreeRun) {
            s += str_format("%s_SetCMP(%s, %d);\n", p, timerBase, compareValue);
        }
        if (enableIrq) s += str_format("%s_IntEnable(%s);\n", p, timerBase);
        s += str_format("%s_Reload(%s);\n", p, timerBase);
        if (enable) s += str_format("%s_Enable(%s);\n", p, timerBase);
    }
    return s + CPeripheral::GenSetupCode();
}

}  // namespace Alder
