/*
 * Models the I2S peripheral. The constructor collects the model pins supporting each of the six
 * pad functions and resets to defaults; the configuration is one I2sConfig record saved through
 * shared record helpers. Setup code configures clocks, IRQs, DMA and frame format only with the
 * clock enabled, then routes pins by role: a master muxes its clock outputs, a slave selects its
 * clock inputs. The same role decides whether pin collection lists BCLK and LRCLK as outputs or
 * inputs.
 */
#include "i2s.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

int i2s_bclk(int clk, int bclkDivider)
{
    if (clk <= 0 || bclkDivider <= 0) return 0;
    // Computed in 64 bits. Example: 96 MHz with the default divider 25 gives 96,000,000 / 50 =
    // 1,920,000 Hz.
    return (int)(clk / (2LL * bclkDivider));
}

// Example with the default dividers: 96 MHz / 50 / 64 = 30,000 Hz.
int i2s_lrclk(int clk, int bclkDivider, int lrclkDivider)
{
    if (clk <= 0 || bclkDivider <= 0 || lrclkDivider <= 0) return 0;
    // clk / (4 x b x l) in two steps, so that no product overflows.
    return (int)(clk / (2LL * bclkDivider) / (2LL * lrclkDivider));
}

CI2S::CI2S(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, const I2sPinFunctions& functions)
    : CPeripheral("I2S", emitter, "SYSCTRL_ITEM_APB_I2S", "PLATFORM_CB_IRQ_I2S"), fn(functions)
{
    emitter->EnumSupportedPins(fn.lrclkOut, lrclkOutCandidates, ioPins);
    emitter->EnumSupportedPins(fn.bclkOut, bclkOutCandidates, ioPins);
    emitter->EnumSupportedPins(fn.dataOut, sdoutCandidates, ioPins);
    emitter->EnumSupportedPins(fn.lrclkIn, lrclkInCandidates, ioPins);
    emitter->EnumSupportedPins(fn.bclkIn, bclkInCandidates, ioPins);
    emitter->EnumSupportedPins(fn.dataIn, sdinCandidates, ioPins);
    // Defaults give 24-bit data, BCLK divider 25, LRCLK divider 32 and no pins; 32 meets the LRCLK
    // minimum max(24 + 3, 24) = 27.
    CI2S::Reset();
    maxClock = 96000000;
}

std::string CI2S::Save() { return save_with_record(*this, cfg); }

bool CI2S::Load(const std::string& key, const std::string& value) { return load_with_record(*this, cfg, key, value); }

void CI2S::Reset()
{
    CPeripheral::Reset();
    cfg = I2sConfig{};
    cfg.lrclkPin = cfg.bclkPin = -1;
    cfg.dataBits = 24;
    cfg.bclkDivider = 25;
    cfg.lrclkDivider = 32;
    cfg.rx.pin = cfg.tx.pin = -1;
}

std::string CI2S::GenSetupCode()
{
    std::string s;
    // Byte flags print as 0 or 1 whatever nonzero value they hold.
    auto f = [](uint8_t v) { return v ? 1 : 0; };
    // The peripheral calls depend on enableClk, while the pin routing below is emitted regardless
    // of it.
    if (enableClk)
        append_format_line(s,
                           "I2S_ConfigClk(APB_I2S, %d, %d);\nI2S_ConfigIRQ(APB_I2S, %d, %d, %d, %d);\n"
                           "I2S_DMAEnable(APB_I2S, %d, %d);\n"
                           "I2S_Config(APB_I2S, (i2s_role_t)%d, (i2s_mode_t)%d, %d, %d, %d, %d, %d);\n",
                           cfg.bclkDivider, cfg.lrclkDivider, f(cfg.tx.enableIrq), f(cfg.rx.enableIrq),
                           cfg.tx.fifoTriggerLevel, cfg.rx.fifoTriggerLevel, f(cfg.tx.enableDma), f(cfg.rx.enableDma),
                           cfg.role, cfg.mode, f(cfg.mono), cfg.lrPolarity, cfg.txBclkPolarity, cfg.rxBclkPolarity,
                           cfg.dataBits);
    // The data output is muxed in either role.
    if (cfg.tx.pin >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(cfg.tx.pin, fn.dataOut);
    if (Master()) {
        if (cfg.bclkPin >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(cfg.bclkPin, fn.bclkOut);
        if (cfg.lrclkPin >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(cfg.lrclkPin, fn.lrclkOut);
        // A master that receives selects its data input; its clock inputs
        // stay unconnected.
        if (cfg.rx.pin >= 0) s += pinCodeGen->Emit_PINCTRL_SelI2sIn(kNoPin, kNoPin, cfg.rx.pin);
    } else if (cfg.bclkPin >= 0 || cfg.lrclkPin >= 0 || cfg.rx.pin >= 0) {
        // Only the set signals are passed; unset ones become kNoPin, and with none set the outer
        // test emits nothing.
        auto io = [](int pin) { return pin >= 0 ? pin : kNoPin; };
        s += pinCodeGen->Emit_PINCTRL_SelI2sIn(io(cfg.bclkPin), io(cfg.lrclkPin), io(cfg.rx.pin));
    }
    return s + CPeripheral::GenSetupCode();
}

void CI2S::DoCollectDmaItems(std::set<int>& items)
{
    // Requests follow the enableDma flags alone, independent of enableClk.
    if (cfg.rx.enableDma) items.insert(kRxDma);
    if (cfg.tx.enableDma) items.insert(kTxDma);
}

void CI2S::DoCollectPins(PinUseMap& uses)
{
    int clockDir = Master() ? kUseOutput : kUseInput;
    add_io_use(*this, uses, cfg.bclkPin, "I2S.BCLK", clockDir);
    add_io_use(*this, uses, cfg.lrclkPin, "I2S.LRCLK", clockDir);
    add_io_use(*this, uses, cfg.tx.pin, "I2S.DataOut", kUseOutput);
    add_io_use(*this, uses, cfg.rx.pin, "I2S.DataIn", kUseInput);
}

}  // namespace Birch
