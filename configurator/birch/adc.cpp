/*
 * Builds the ADC peripheral from a list of input IO numbers. It stores and restores its mode and
 * per-input use flags as design text, checks its clock range, and turns used inputs into analogue
 * pad set-up code and pin uses. UsedPins is the shared path: it maps an input index to one pin in
 * single-ended mode, or to the pin pair 2i and 2i+1 in differential mode. GenSetupCode and
 * DoCollectPins both walk UsedPins over input_count inputs.
 */
#include "adc.h"

#include <algorithm>

#include "birch_dma.h"
#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

CADC::CADC(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, const std::vector<int>& channelIos)
    : CPeripheral("ADC", emitter, "SYSCTRL_ITEM_APB_ADC", "PLATFORM_CB_IRQ_SADC")
{
    dmaItem = kDmaAdc;
    maxClock = -1;
    // Entries past kMaxChannels are dropped, so channelPins never outgrows used[]; the default
    // list of 8 IOs gives channelCount 8.
    channelCount = std::min((int)channelIos.size(), kMaxChannels);
    for (int i = 0; i < channelCount; i++) channelPins.push_back(pad_with_io(ioPins, channelIos[i]));
}

std::string CADC::Save()
{
    std::string s;
    s.reserve(200);
    s += CPeripheral::Save();
    s += str_format("mode=%d,used=", mode);
    // Only the first channelCount flags are written, each followed by '|', giving text such as
    // mode=1,used=1|0|1|0|1|0|1|0|,
    for (int i = 0; i < channelCount; i++) s += str_format("%d|", used[i] ? 1 : 0);
    return s + ",";
}

bool CADC::Load(const std::string& key, const std::string& value)
{
    if (key == "mode") return read_int(value, mode, 0, 1);
    if (key != "used") return CPeripheral::Load(key, value);
    // The list is parsed into a copy so a failing list leaves used untouched; flags past
    // channelCount keep their old values.
    bool read[kMaxChannels];
    std::copy(used, used + kMaxChannels, read);
    if (!read_list(value, channelCount, 1, true,
                   [&](size_t i, const std::string& item) { return read_flag(item, read[i]); }))
        return false;
    std::copy(read, read + channelCount, used);
    return true;
}

void CADC::Reset()
{
    std::fill(std::begin(used), std::end(used), false);
    mode = 0;
}

bool CADC::DoValidate()
{
    if (enableClk) {
        int clk = GetClock();
        // Both bounds are inclusive, so 500000 Hz and 8000000 Hz pass; the error is reported, but
        // the method still returns true.
        if (clk < 500000 || clk > 8000000) Error("clock frequency is out of range ([500k, 8M]Hz)");
    }
    return true;
}

std::vector<PinDef*> CADC::UsedPins(int i) const
{
    if (!used[i]) return {};
    // In differential mode i counts pairs, so pair 1 uses channelPins[2] and channelPins[3]; a
    // pair missing either pin yields nothing.
    if (!Differential()) return channelPins[i] ? std::vector<PinDef*>{channelPins[i]} : std::vector<PinDef*>{};
    PinDef* p = channelPins[2 * i];
    PinDef* n = channelPins[2 * i + 1];
    return p && n ? std::vector<PinDef*>{p, n} : std::vector<PinDef*>{};
}

// Inputs (single ended) or pairs (differential) that the settings cover.
static int input_count(const CADC& a) { return a.Differential() ? a.channelCount / 2 : a.channelCount; }

std::string CADC::GenSetupCode()
{
    std::string s;
    for (int i = 0; i < input_count(*this); i++)
        for (PinDef* p : UsedPins(i)) s += pinCodeGen->Emit_PINCTRL_EnableAnalog(p->io);
    return s + CPeripheral::GenSetupCode();
}

void CADC::DoCollectPins(PinUseMap& uses)
{
    for (int i = 0; i < input_count(*this); i++)
        for (PinDef* p : UsedPins(i)) add_io_use(*this, uses, p->io, str_format("%s.AIN[%d]", name.c_str(), i), 3);
}

}  // namespace Birch
