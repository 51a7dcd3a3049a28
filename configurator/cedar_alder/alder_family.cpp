#include "alder_family.h"

#include "alder_chip.h"
#include "alder_peripheral_lists.h"
#include "alder_pin_tables.h"
#include "chip_factory.h"
#include "chip_models.h"

namespace Alder {

namespace {

// A model's row: its pin table and its peripheral list.
struct ModelRow {
    std::vector<PinDef>& (*pins)();
    std::vector<CPeripheral*>& (*peripherals)();
};
const ModelRow kModels[kAlderModelCount] = {
    {alderPins32, alderPeripheralsKN},  // AlderK
    {alderPins40, alderPeripheralsL},   // AlderL
    {alderPins43, alderPeripheralsM},   // AlderM
    {alderPins32, alderPeripheralsKN},  // AlderN: AlderK under another name
    {alderPins32, alderPeripheralsP},   // AlderP: no antenna
    {alderPins40, alderPeripheralsQ},   // AlderQ: no antenna
};

template <class Model>
std::unique_ptr<CChip> make(int modelIndex)
{
    std::vector<PinDef>& pins = kModels[modelIndex].pins();
    std::vector<CPeripheral*>& list = kModels[modelIndex].peripherals();
    return std::make_unique<Model>(modelIndex, model_package_codes[modelIndex], pins.data(), list.data(),
                                   (int)list.size(), (int)pins.size());
}

}  // namespace

std::unique_ptr<CChip> make_alder_chip(int modelIndex)
{
    switch (modelIndex) {
    case kAlderK: return make<CAlderK>(modelIndex);
    case kAlderL: return make<CAlderL>(modelIndex);
    case kAlderM: return make<CAlderM>(modelIndex);
    case kAlderN: return make<CAlderN>(modelIndex);
    case kAlderP: return make<CAlderP>(modelIndex);
    case kAlderQ: return make<CAlderQ>(modelIndex);
    default: return nullptr;
    }
}

}  // namespace Alder

void register_alder_family() { register_chip_family(kFamilyAlder, Alder::make_alder_chip); }
