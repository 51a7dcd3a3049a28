#include "alder_timer.h"

#include <cfloat>
#include <cmath>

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
bool CTimer::Load(const std::string& key, const std::string& value)
{
    if (canBeWatchdog && key == "asWdt") return read_flag(value, asWatchdog);
    if (canBeWatchdog && key == "wdtTimeout") return read_fraction(value, wdtTimeout, 0.0f, FLT_MAX);
    const bool dropped = canBeWatchdog && asWatchdog;
    bool flag = false;
    int whole = 0;
    float number = 0;
    if (key == "enable") return read_flag(value, dropped ? flag : enable);
    if (key == "workMode") return read_int(value, dropped ? whole : workMode, 0, kModeCount - 1);
    if (key == "freq") return read_fraction(value, dropped ? number : frequency, -FLT_MAX, FLT_MAX);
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

bool CTimer::DoValidate()
{
    if (canBeWatchdog && asWatchdog) {
        bool ok = true;
        // A timeout that is not a number is no timeout at all.
        if (!(wdtTimeout >= 0.002f)) {
            Error("Watchdog timeout too small.");
            ok = false;
        }
        if (wdtTimeout * 2.4e7f >= 4294967296.0f) {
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
