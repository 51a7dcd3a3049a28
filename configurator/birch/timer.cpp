/*
 * Generates a two-channel timer's SDK setup text and its PWM pin uses. Both channel configs in cfg
 * are saved and loaded as one record. When the clock is on they are checked, and for used channels
 * they are turned into TMR_ calls chosen by mode. PWM-mode outputs are routed through pad-mux
 * lines and pin uses whatever the clock or use setting. The constructor fills regBaseName and the
 * four output candidate lists, then resets.
 */
#include "timer.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

// The index is the mode value that GenChannelCode switches on and the editor combo stores.
const char* const timer_mode_names[6] = {"1 x 32bit Timer", "2 x 16bit Timer",           "4 x 8bit Timer",
                                         "16bit PWM",       "1 x 16bit Timer + 8bit PWM", "2 x 8bit Timer + 8bit PWM"};

CTimer::CTimer(const CPinCodeGen* emitter, const char* name, const std::vector<PinDef*>& ioPins,
               const char* clockGateItem, const char* irqCallbackId, int outputFunctionBase)
    : CPeripheral(name, emitter, clockGateItem, irqCallbackId), outputFunctionBase(outputFunctionBase)
{
    snprintf(regBaseName, sizeof regBaseName, "APB_TMR%d", instance);
    // The loop takes ch = i / 2 and output = i % 2, so the lists hold ch0 A, ch0 B, ch1 A and ch1
    // B. Each list gets the IO pins that support that output function.
    for (int i = 0; i < 4; i++) emitter->EnumSupportedPins(OutputFunction(i / 2, i % 2), outputCandidates[i], ioPins);
    CTimer::Reset();
}

std::string CTimer::Save() { return save_with_record(*this, cfg); }

bool CTimer::Load(const std::string& key, const std::string& value) { return load_with_record(*this, cfg, key, value); }

void CTimer::Reset()
{
    CPeripheral::Reset();
    for (TimerChannelConfig& c : cfg) {
        // Value-initialising zeroes the whole struct. The outputs are then set to -1, because the
        // code treats any index from 0 up as a pad.
        c = TimerChannelConfig{};
        c.outputA = c.outputB = -1;
    }
}

bool CTimer::DoValidate()
{
    // Checks run only when the clock is on. They raise warnings and always return true.
    if (!enableClk) return true;
    for (int ch = 0; ch < 2; ch++)
        if (UsedAsPwm(ch) && cfg[ch].outputA < 0 && cfg[ch].outputB < 0)
            Warning("Channel[%d] is used as PWM, but no output is specified", ch);
    return true;
}

std::string CTimer::GenChannelCode(int ch) const
{
    const TimerChannelConfig& r = cfg[ch];
    const char* B = regBaseName;
    // This maps any nonzero flag byte to 1, so each bit in the text is 0 or 1.
    auto f = [](uint8_t v) { return v ? 1 : 0; };
    const uint32_t* n = r.counter;
    const uint8_t* e = r.enable;
    const uint8_t* i = r.intEnable;
    // In every mode the higher sub-timer is placed in the higher bits. In mode 1, for example,
    // counters 0x11 and 0x22 print as (0x0022u << 16) | 0x0011.
    switch (r.mode) {
    case 0:
        return str_format("TMR_SetOpMode(%s, %d, TMR_CTL_OP_MODE_32BIT_TIMER_x1, %d, %d);\n"
                          "TMR_SetReload(%s, %d, 0x%08Xu);\n"
                          "TMR_Enable   (%s, %d, 0x%02X);\n"
                          "TMR_IntEnable(%s, %d, 0x%02X);\n",
                          B, ch, r.clockSource, r.parkValue, B, ch, n[0], B, ch, f(e[0]), B, ch, f(i[0]));
    case 1:
        return str_format("TMR_SetOpMode(%s, %d, TMR_CTL_OP_MODE_16BIT_TIMER_x2, %d, %d);\n"
                          "TMR_SetReload(%s, %d, (0x%04Xu << 16) | 0x%04X);\n"
                          "TMR_Enable   (%s, %d, (%d << 1) | 0x%d);\n"
                          "TMR_IntEnable(%s, %d, (%d << 1) | 0x%d);\n",
                          B, ch, r.clockSource, r.parkValue, B, ch, n[1], n[0], B, ch, f(e[1]), f(e[0]), B, ch,
                          f(i[1]), f(i[0]));
    case 2:
        return str_format("TMR_SetOpMode(%s, %d, TMR_CTL_OP_MODE_8BIT_TIMER_x4, %d, %d);\n"
                          "TMR_SetReload(%s, %d, (0x%02Xu << 24) | (0x%02Xu << 16) | (0x%02Xu << 8) | 0x%02X);\n"
                          "TMR_Enable   (%s, %d, (%d << 3) | (%d << 2) | (%d << 1) | 0x%d);\n"
                          "TMR_IntEnable(%s, %d, (%d << 3) | (%d << 2) | (%d << 1) | 0x%d);\n",
                          B, ch, r.clockSource, r.parkValue, B, ch, n[3], n[2], n[1], n[0], B, ch, f(e[3]), f(e[2]),
                          f(e[1]), f(e[0]), B, ch, f(i[3]), f(i[2]), f(i[1]), f(i[0]));
    // Mode 3 writes only the two PWM periods, slots 3 and 2, and the PWM enable at bit 3. It
    // writes no interrupt line.
    case 3:
        return str_format("TMR_SetOpMode(%s, %d, TMR_CTL_OP_MODE_16BIT_PWM, %d, %d);\n"
                          "TMR_SetReload(%s, %d, (0x%04Xu << 16) | 0x%04X);\n"
                          "TMR_Enable   (%s, %d, (%d << 3));\n",
                          B, ch, r.clockSource, r.parkValue, B, ch, n[3], n[2], B, ch, f(e[3]));
    // Mode 4 puts the PWM periods in the top two bytes and the 16-bit timer, slot 0, in the low
    // half.
    case 4:
        return str_format("TMR_SetOpMode(%s, %d, TMR_CTL_OP_MODE_8BIT_PWM_16BIT_TIMER_x1, %d, %d);\n"
                          "TMR_SetReload(%s, %d, (0x%02Xu << 24) | (0x%02Xu << 16) | 0x%04X);\n"
                          "TMR_Enable   (%s, %d, (%d << 3) | 0x%d);\n"
                          "TMR_IntEnable(%s, %d, 0x%d);\n",
                          B, ch, r.clockSource, r.parkValue, B, ch, n[3], n[2], n[0], B, ch, f(e[3]), f(e[0]), B, ch,
                          f(i[0]));
    // Mode 5 keeps the PWM in the top two bytes and places 8-bit timers 1 and 0 in the low bytes.
    // Their enables are bits 1 and 0, and the PWM enable is bit 3.
    case 5:
        return str_format("TMR_SetOpMode(%s, %d, TMR_CTL_OP_MODE_8BIT_PWM_8BIT_TIMER_x2, %d, %d);\n"
                          "TMR_SetReload(%s, %d, (0x%02Xu << 24) | (0x%02Xu << 16) | (0x%02Xu << 8) | 0x%02X);\n"
                          "TMR_Enable   (%s, %d, (%d << 3) | (%d << 1) | 0x%d);\n"
                          "TMR_IntEnable(%s, %d, (%d << 1) | 0x%d);\n",
                          B, ch, r.clockSource, r.parkValue, B, ch, n[3], n[2], n[1], n[0], B, ch, f(e[3]), f(e[1]),
                          f(e[0]), B, ch, f(i[1]), f(i[0]));
    default:
        // An unknown mode yields no text, so GenSetupCode adds nothing for that channel.
        return {};
    }
}

std::string CTimer::GenSetupCode()
{
    std::string s;
    // Channel calls need both the clock and the channel's use flag.
    if (enableClk)
        for (int ch = 0; ch < 2; ch++)
            if (cfg[ch].use) s += GenChannelCode(ch);
    // Pad routing depends only on the mode, so it is still emitted with the clock off or use
    // cleared.
    for (int ch = 0; ch < 2; ch++) {
        if (!UsedAsPwm(ch)) continue;
        if (cfg[ch].outputA >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(cfg[ch].outputA, OutputFunction(ch, 0));
        if (cfg[ch].outputB >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(cfg[ch].outputB, OutputFunction(ch, 1));
    }
    // The base class's lines, such as the IRQ callback, come after the timer's own lines.
    return s + CPeripheral::GenSetupCode();
}

void CTimer::DoCollectPins(PinUseMap& uses)
{
    // Only PWM-mode channels add uses. They are labelled like "TIMER1.PWM[1].B".
    for (int ch = 0; ch < 2; ch++) {
        if (!UsedAsPwm(ch)) continue;
        add_io_use(*this, uses, cfg[ch].outputA, str_format("%s.PWM[%d].A", name.c_str(), ch), kUseOutput);
        add_io_use(*this, uses, cfg[ch].outputB, str_format("%s.PWM[%d].B", name.c_str(), ch), kUseOutput);
    }
}

}  // namespace Birch
