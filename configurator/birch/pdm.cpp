/*
 * Turns the PDM settings into setup code and pin uses, and loads and saves them. The constructor
 * gathers the candidate pads for the clock output and the microphone data input, then resets the
 * settings. The record is saved as one base64 pair next to the common settings, and loading splits
 * on that key. Setup code and pin uses both read the record, where a pin of -1 means none.
 */
#include "pdm.h"

#include "birch_dma.h"
#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

CPDM::CPDM(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins)
    : CPeripheral("PDM", emitter, "SYSCTRL_ITEM_APB_PDM", "PLATFORM_CB_IRQ_PDM_INT")
{
    dmaItem = kDmaPdm;
    emitter->EnumSupportedPins(kMclkFunction, mclkCandidates, ioPins);
    emitter->EnumSupportedPins(kDmicFunction, dmicCandidates, ioPins);
    // The call is qualified, so it runs this class's Reset even while the object is still being
    // constructed.
    CPDM::Reset();
}

std::string CPDM::Save() { return save_with_record(*this, cfg); }

bool CPDM::Load(const std::string& key, const std::string& value) { return load_with_record(*this, cfg, key, value); }

void CPDM::Reset()
{
    CPeripheral::Reset();
    cfg = PdmConfig{};
    // -1 means no pin; GenSetupCode and DoCollectPins both skip negative pins.
    cfg.mclkPin = cfg.dmicPin = -1;
    cfg.i2sDataWidth = 24;
}

std::string CPDM::GenSetupCode()
{
    std::string s;
    // The block settings and DMA are only written while the clock is enabled, but the pad routing
    // below is written either way.
    if (enableClk) {
        append_format_line(s, "PDM_Config(APB_PDM, %d, %d, %d, %d, %d);", cfg.leftChannel, cfg.rightChannel, cfg.hpf,
                           cfg.i2sSlave, cfg.i2sDataWidth);
        // The second argument of the DMA call is always written as 1.
        if (useDMA) append_format_line(s, "PDM_DmaEnable(APB_PDM, %d, %d);", cfg.dmaTrigger, 1);
    }
    if (cfg.mclkPin >= 0) s += pinCodeGen->Emit_PINCTRL_SetPadMux(cfg.mclkPin, kMclkFunction);
    if (cfg.dmicPin >= 0) s += pinCodeGen->Emit_PINCTRL_SelPdmIn(cfg.dmicPin);
    return s + CPeripheral::GenSetupCode();
}

void CPDM::DoCollectPins(PinUseMap& uses)
{
    // A negative pin, or an IO with no pad, adds nothing, so an unassigned pin can be passed in as
    // it is.
    add_io_use(*this, uses, cfg.mclkPin, "PDM.MCKL", kUseOutput);
    add_io_use(*this, uses, cfg.dmicPin, "PDM.DMIC_IN", kUseInput);
}

}  // namespace Birch
