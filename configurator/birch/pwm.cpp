/*
 * Models the three-channel PWM/pulse-capture block: it loads and saves the channel records, checks
 * them, and turns them into setup code and pin uses. Each channel is either a PWM generator, with
 * modes 0..5 and output pads on functions from outputFunctionBase, or a capture channel, with mode
 * 6 and input pads from the full-mux list. The three records are saved back to back as the single
 * pair "cfg". GenSetupCode writes the PWM channel code first, then the capture block, ISR hookups,
 * FIFO interrupts and pad routing in that order.
 */
#include "pwm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

const char* const pwm_mode_names[6] = {"Up without died zone",     "Up with died zone",
                                       "Updown without died zone", "Updown with died zone",
                                       "Single without died zone", "DMA"};

static std::string text_of(const char (&field)[kPwmTextSize]) { return bounded_text(field, kPwmTextSize); }

void pwm_easy_setup(PwmChannelConfig& r, int clk)
{
    r.mode = 0;
    r.maskA = r.maskB = r.haltEnable = 0;
    // A clock below 1, or a frequency that is zero, negative or NaN, returns after clearing mode,
    // masks and halt, and leaves pera and high as they were.
    if (clk < 1 || !(r.frequency > 0)) return;
    double pera = (double)clk / r.frequency;
    r.pera = pera >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)pera;
    // Duty is clamped to 1..100, and high is pera * (100 - duty) / 100. For example, clk 24000000
    // and 1000 Hz give pera 24000, and duty 25 gives (24000 / 100) * 75 = 18000. For pera 1000 or
    // less the product is taken first: pera 500, duty 30 gives 500 * 70 / 100 = 350.
    float x = (float)r.pera, y = (float)(100 - std::clamp(r.duty, 1, 100));
    float high = r.pera > 1000 ? (x / 100.0f) * y : (x * y) / 100.0f;
    r.high = (uint32_t)std::lround(high);
}

CPWM::CPWM(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, const std::vector<PinDef*>& fullMuxPins,
           int outputFunctionBase)
    : CPeripheral("PWM", emitter, "SYSCTRL_ITEM_APB_PWM", "PLATFORM_CB_IRQ_PWM"), captureCandidates(fullMuxPins),
      outputFunctionBase(outputFunctionBase)
{
    emitter->EnumSupportedPins(outputFunctionBase, outputACandidates, ioPins);
    emitter->EnumSupportedPins(outputFunctionBase + 1, outputBCandidates, ioPins);
    CPWM::Reset();
}

std::string CPWM::Save() { return save_with_record(*this, cfg); }

bool CPWM::Load(const std::string& key, const std::string& value)
{
    if (key != "cfg") return CPeripheral::Load(key, value);
    // A shorter record sets the bytes it gives and keeps the rest.
    PwmChannelConfig read[3];
    // The record is read into a copy, so a refused value leaves cfg exactly as it was.
    memcpy(read, cfg, sizeof read);
    if (!load_record(read, value)) return false;
    // The texts in the record end within their fields, as the program
    // writes them.
    for (PwmChannelConfig& c : read)
        for (const char* text : {c.pcapCallbackId, c.pcapIsrName, c.pcapIsrParam})
            if (strnlen(text, kPwmTextSize) == kPwmTextSize)
                return refuse_value(str_format("a record of %zu bytes in base64 whose texts end within their %d bytes",
                                               sizeof read, kPwmTextSize));
    memcpy(cfg, read, sizeof cfg);
    return true;
}

void CPWM::Reset()
{
    CPeripheral::Reset();
    // Each channel gets no pins and default ISR texts numbered after it, for example pwm_pcap1_isr
    // for channel 1. The editor's PWM/PCAP choice is reset as well.
    for (int n = 0; n < 3; n++) {
        PwmChannelConfig& c = cfg[n];
        c = PwmChannelConfig{};
        c.pinA = c.pinB = -1;
        snprintf(c.pcapCallbackId, kPwmTextSize, "PLATFORM_CB_IRQ_PCAP%d", n);
        snprintf(c.pcapIsrName, kPwmTextSize, "pwm_pcap%d_isr", n);
        snprintf(c.pcapIsrParam, kPwmTextSize, "NULL");
        modeChoice[n] = 0;
    }
}

bool CPWM::DoValidate()
{
    // With the clock gated nothing is checked, and disabled channels are skipped.
    if (!enableClk) return true;
    bool ok = true;
    for (int ch = 0; ch < 3; ch++) {
        const PwmChannelConfig& c = cfg[ch];
        if (!c.enable) continue;
        if (c.pinA < 0 && c.pinB < 0) {
            if (c.mode == kPwmCaptureMode)
                Error("Channel[%d] is enabled, but no input PIN is specified", ch);
            else
                Error("Channel[%d] is enabled, but no output PIN is specified", ch);
            ok = false;
        }
        // The 20-bit limit only applies to the PWM modes. Values from 0x100000 (1048576) up are
        // reported, so 0xFFFFF still passes.
        if (c.mode < kPwmCaptureMode) {
            if (c.pera >= 0x100000) {
                Error("Channel[%d].PERA is 0x%08x exceeds 20 bits", ch, c.pera);
                ok = false;
            }
            if (c.high >= 0x100000) {
                Error("Channel[%d].High is 0x%08x exceeds 20 bits", ch, c.high);
                ok = false;
            }
        }
    }
    return ok;
}

std::string CPWM::GenChannelCode(const PwmChannelConfig& r, int ch)
{
    std::string s;
    if (r.maskA || r.maskB) s += str_format("PWM_SetMask(%d, %d, %d);\n", ch, r.maskA ? 1 : 0, r.maskB ? 1 : 0);
    // Mode 0 writes no mode call, and mode 5 writes no threshold calls. A zero pera or dead zone
    // is left out, but the high threshold is always written.
    if (r.mode != 0) s += str_format("PWM_SetMode(%d, (PWM_WorkMode_t)%d);\n", ch, r.mode);
    if (r.mode != 5) {
        if (r.pera) s += str_format("PWM_SetPeraThreshold(%d, %u);\n", ch, r.pera);
        if (r.deadZone) s += str_format("PWM_SetDiedZoneThreshold(%d, %u);\n", ch, r.deadZone);
        s += str_format("PWM_SetHighThreshold(%d, 0, %u);\n", ch, r.high);
    }
    if (r.haltEnable) s += str_format("PWM_HaltCtrlEnable(%d, 1);\n", ch);
    if (r.haltA || r.haltB) s += str_format("PWM_HaltCtrlCfg(%d, %d, %d);\n", ch, r.haltA, r.haltB);
    // The enable comes last, after every setting of the channel has been written.
    if (r.enable) s += str_format("PWM_Enable(%d, 1);\n", ch);
    return s;
}

std::string CPWM::GenSetupCode()
{
    std::string s;
    bool capture = false;
    // The capture block below is only written when the clock is on and at least one used capture
    // channel is enabled. Once it is written, it covers every used capture channel, enabled or
    // not.
    if (enableClk)
        for (int ch = 0; ch < 3; ch++) {
            const PwmChannelConfig& c = cfg[ch];
            if (!c.use) continue;
            if (c.mode < kPwmCaptureMode)
                s += GenChannelCode(c, ch);
            else if (c.mode == kPwmCaptureMode && c.enable)
                capture = true;
        }
    auto isCapture = [&](int ch) { return cfg[ch].use && cfg[ch].mode == kPwmCaptureMode; };
    if (capture) {
        const char* gate = clockGateItem.c_str();
        append_format_line(s, "SYSCTRL_SetClkGate(%s);", gate);
        for (int ch = 0; ch < 3; ch++) {
            if (!isCapture(ch)) continue;
            const PwmChannelConfig& c = cfg[ch];
            // A disabled edge becomes 0. For example, only A rising gives "PCAP_PULSE_RISING_EDGE
            // | 0" for input A.
            auto edge = [](uint8_t on, const char* text) { return on ? text : "0"; };
            append_format_line(s, "PCAP_Enable(%d);", ch);
            append_format_line(s, "PCAP_EnableEvents(%d, %s | %s, %s | %s);", ch,
                               edge(c.edgeARising, "PCAP_PULSE_RISING_EDGE"),
                               edge(c.edgeAFalling, "PCAP_PULSE_FALLING_EDGE"),
                               edge(c.edgeBRising, "PCAP_PULSE_RISING_EDGE"),
                               edge(c.edgeBFalling, "PCAP_PULSE_FALLING_EDGE"));
        }
        // The DMA settings and the counter enable come after the clock gate call that follows the
        // per-channel enables.
        append_format_line(s, "SYSCTRL_ClearClkGate(%s);", gate);
        for (int ch = 0; ch < 3; ch++)
            if (isCapture(ch))
                append_format_line(s, "PCAP_DmaEnable(%d, %d, %d);", ch, cfg[ch].dmaTriggerLevel,
                                   cfg[ch].dmaEnable ? 1 : 0);
        append_format_line(s, "PCAP_CounterEnable(1);");
    }
    // ISR hookups, FIFO interrupts and pad routing do not depend on enableClk, so they are written
    // even while the clock is gated.
    for (int ch = 0; ch < 3; ch++)
        if (isCapture(ch) && cfg[ch].pcapConfigIsr)
            append_format_line(s, "platform_set_irq_callback(%s, (f_platform_irq_cb)%s, %s);",
                               text_of(cfg[ch].pcapCallbackId).c_str(), text_of(cfg[ch].pcapIsrName).c_str(),
                               text_of(cfg[ch].pcapIsrParam).c_str());
    static const std::pair<uint32_t, const char*> fifoBits[] = {{kPwmFifoEmpty, "PWM_FIFO_EMPTY_EN"},
                                                                {kPwmFifoFull, "PWM_FIFO_FULL_EN"},
                                                                {kPwmFifoHalfFull, "PWM_FIFO_HALFFULL_EN"},
                                                                {kPwmFifoTrigger, "PWM_FIFO_TRIGGER_EN"}};
    for (int ch = 0; ch < 3; ch++) {
        const PwmChannelConfig& c = cfg[ch];
        if (!c.use) continue;
        std::string names;
        for (const auto& [bit, text] : fifoBits)
            if (c.fifoIntFlags & bit) names += std::string(text) + " | ";
        if (names.empty()) continue;
        // This cuts the trailing " | ". For example, flags kPwmFifoEmpty | kPwmFifoTrigger give
        // "PWM_FIFO_EMPTY_EN | PWM_FIFO_TRIGGER_EN", and the trigger level line follows.
        names.resize(names.size() - 3);
        append_format_line(s, "PCAP_FifoIntEnable  (%d, 1, %s);", ch, names.c_str());
        if (c.fifoIntFlags & kPwmFifoTrigger) append_format_line(s, "PCAP_SetIntTrigLevel(%d, %d);", ch, c.fifoTrigLevel);
    }
    for (int ch = 0; ch < 3; ch++) {
        const PwmChannelConfig& c = cfg[ch];
        if (!c.use) continue;
        if (c.mode == kPwmCaptureMode) {
            // Capture inputs A and B of channel ch go to capture inputs 2ch and 2ch+1. Outputs go
            // to functions outputFunctionBase + 2ch and the one after it; with the default base of
            // 40, channel 1 uses 42 and 43.
            if (c.pinA >= 0) s += pinCodeGen->Emit_PINCTRL_SelPCAPIn(2 * ch, c.pinA);
            if (c.pinB >= 0) s += pinCodeGen->Emit_PINCTRL_SelPCAPIn(2 * ch + 1, c.pinB);
        } else {
            if (c.pinA >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(c.pinA, outputFunctionBase + 2 * ch);
            if (c.pinB >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(c.pinB, outputFunctionBase + 1 + 2 * ch);
        }
    }
    return s + CPeripheral::GenSetupCode();
}

void CPWM::DoCollectPins(PinUseMap& uses)
{
    // All three channels are visited, used or not; their unassigned pins are negative and add
    // nothing.
    for (int ch = 0; ch < 3; ch++) {
        const PwmChannelConfig& c = cfg[ch];
        bool capture = c.mode == kPwmCaptureMode;
        const char* kind = capture ? "PCAP" : "PWM";
        int dir = capture ? kUseInput : kUseOutput;
        add_io_use(*this, uses, c.pinA, str_format("%s[%d].A", kind, ch), dir);
        add_io_use(*this, uses, c.pinB, str_format("%s[%d].B", kind, ch), dir);
    }
}

}  // namespace Birch
