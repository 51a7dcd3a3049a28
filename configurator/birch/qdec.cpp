/*
 * Models the quadrature decoder. The constructor fills each phase's candidate pads from the
 * emitter once, and cfg holds the chosen pad numbers, -1 when unset. Save and Load pass cfg whole
 * as one record. Setup code selects the input pads before the base peripheral's code, and pin
 * collection reports both phases as inputs.
 */
#include "qdec.h"

#include "birch_dma.h"
#include "periph_util.h"
#include "pin_code_gen.h"

namespace Birch {

CQDEC::CQDEC(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int phaseAFunction, int phaseBFunction)
    : CPeripheral("QDEC", emitter, "SYSCTRL_ITEM_APB_QDEC", "PLATFORM_CB_IRQ_QDEC0")
{
    dmaItem = kDmaQdec;
    emitter->EnumSupportedPins(phaseAFunction, phaseACandidates, ioPins);
    emitter->EnumSupportedPins(phaseBFunction, phaseBCandidates, ioPins);
    // The qualified call runs this class's Reset, which clears both phases after the base state is
    // reset.
    CQDEC::Reset();
}

std::string CQDEC::Save() { return save_with_record(*this, cfg); }

bool CQDEC::Load(const std::string& key, const std::string& value) { return load_with_record(*this, cfg, key, value); }

void CQDEC::Reset()
{
    CPeripheral::Reset();
    cfg.phaseA = cfg.phaseB = -1;
}

std::string CQDEC::GenSetupCode()
{
    std::string s;
    if (cfg.phaseA >= 0 || cfg.phaseB >= 0) s += pinCodeGen->Emit_PINCTRL_SelQDECIn(cfg.phaseA, cfg.phaseB & 0xFF);
    return s + CPeripheral::GenSetupCode();
}

void CQDEC::DoCollectPins(PinUseMap& uses)
{
    add_io_use(*this, uses, cfg.phaseA, "QDEC.PhaseA", kUseInput);
    add_io_use(*this, uses, cfg.phaseB, "QDEC.PhaseB", kUseInput);
}

}  // namespace Birch
