/*
 * Models the analog comparator, whose whole setting is one ComparatorConfig record saved and
 * loaded as the pair "cfg". The constructor maps each input option's fixed IO number to a model
 * pin; pin lookup, validation, code generation and pin collection all read those maps. While
 * disabled, every output is empty and validation passes. When enabled, the setting becomes one
 * packed register write in SoC init code plus an optional interrupt-enable OR in setup code.
 */
#include "comparator.h"

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

// Bits: enable 0, vinP 1..3, hysteresis 4, vinNDivision 5..8, workMode 9..10, polarity 11, vinN
// 12..14. Example: enable=1, vinP=2, vinN=6, rest 0 gives 1 | 2<<1 | 6<<12 = 0x6005.
uint32_t comparator_register(const ComparatorConfig& c)
{
    return (c.enable ? 1u : 0u) | ((uint32_t)c.vinP & 7) << 1 | ((uint32_t)c.hysteresis & 1) << 4 |
           ((uint32_t)c.vinNDivision & 15) << 5 | ((uint32_t)c.workMode & 3) << 9 | ((uint32_t)c.polarity & 1) << 11 |
           ((uint32_t)c.vinN & 7) << 12;
}

CComparator::CComparator(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins)
    : CPeripheral("Comparator", emitter, nullptr, nullptr)
{
    // An option whose IO the model lacks keeps a null pin and the name "Unavailable".
    for (int i = 0; i < 8; i++) {
        vinPPins[i] = pad_with_io(ioPins, vinPIos[i]);
        set_bounded_text(vinPNames[i], 100, vinPPins[i] ? vinPPins[i]->name : "Unavailable");
    }
    for (int i = 0; i < 5; i++) {
        vinNPins[i] = pad_with_io(ioPins, vinNIos[i]);
        set_bounded_text(vinNNames[i], 100, vinNPins[i] ? vinNPins[i]->name : "Unavailable");
    }
    // Negative options 5..7 are internal references without a pin, so vinNPins has five entries
    // and VinNPin returns null for them.
    set_bounded_text(vinNNames[5], 100, "Vflash (2.1~3.1V)");
    set_bounded_text(vinNNames[6], 100, "Vbat");
    set_bounded_text(vinNNames[7], 100, "1.2V");
}

PinDef* CComparator::VinPPin() const { return cfg.vinP >= 0 && cfg.vinP < 8 ? vinPPins[cfg.vinP] : nullptr; }
PinDef* CComparator::VinNPin() const { return cfg.vinN >= 0 && cfg.vinN < 5 ? vinNPins[cfg.vinN] : nullptr; }

std::string CComparator::Save()
{
    std::string s;
    save_record(s, "cfg", cfg);
    return s;
}

bool CComparator::Load(const std::string& key, const std::string& value)
{
    // Any other key is rejected; nothing is passed on to the base class.
    return key == "cfg" && load_record(cfg, value);
}

void CComparator::Reset() { cfg = ComparatorConfig{}; }

bool CComparator::DoValidate()
{
    if (!cfg.enable) return true;
    bool ok = true;
    if (!VinPPin()) {
        Error("VinP is needed");
        ok = false;
    }
    // VinN options 5..7 need no pin, so only options 0..4 without a pad fail; VinP has no internal
    // option, so any VinP without pin fails.
    if (cfg.vinN >= 0 && cfg.vinN < 5 && !VinNPin()) {
        Error("VinN is needed");
        ok = false;
    }
    return ok;
}

std::string CComparator::GenSocInitCode()
{
    std::string s;
    if (!cfg.enable) return s;
    if (PinDef* p = VinPPin()) s += pinCodeGen->Emit_PINCTRL_EnableAnalog(p->io);
    if (PinDef* p = VinNPin()) s += pinCodeGen->Emit_PINCTRL_EnableAnalog(p->io);
    s += str_format("io_write(AON2_CTRL_BASE + 0x178, 0x%08x); // 0x00000000", comparator_register(cfg));
    return s;
}

std::string CComparator::GenSetupCode()
{
    if (!cfg.enable) return {};
    // Rising-edge interrupt is bit 7 and falling-edge bit 6; both give 0x000000c0, neither emits
    // no line.
    uint32_t v = (cfg.irqRising ? 1u << 7 : 0u) | (cfg.irqFalling ? 1u << 6 : 0u);
    return v ? str_format("APB_SYSCTRL->AnaCtrl |= 0x%08x;", v) : std::string();
}

void CComparator::DoCollectPins(PinUseMap& uses)
{
    if (!cfg.enable) return;
    if (PinDef* p = VinPPin()) add_io_use(*this, uses, p->io, name + ".VinP", kUseAnalogIn);
    if (PinDef* p = VinNPin()) add_io_use(*this, uses, p->io, name + ".VinN", kUseAnalogIn);
}

}  // namespace Birch
