/*
 * Builds Birch chips for the chip factory. Each model index maps to its chip class, which is
 * constructed on that model's pin table and on a peripheral list that is built once per model and
 * then shared by every chip of that model. register_birch_family hands make_birch_chip to the
 * factory under the Birch family id.
 */
#include "birch_family.h"

#include "birch_chip.h"
#include "birch_peripheral_lists.h"
#include "birch_pin_tables.h"
#include "chip_factory.h"
#include "chip_models.h"

namespace Birch {

namespace {
// A model's peripherals, built on first use and kept for the program's life;
// a new chip of the model meets them again, reset by the factory.
struct ModelPeripherals {
    std::vector<std::unique_ptr<CPeripheral>> owned;
    std::vector<CPeripheral*> list;
};

ModelPeripherals& model_peripherals(int modelIndex)
{
    static ModelPeripherals models[kBirchModelCount];
    // The slot is the offset from kBirchK, so only Birch model indices may reach here;
    // make_birch_chip's switch lets only those through.
    ModelPeripherals& m = models[modelIndex - kBirchK];
    // An empty owned marks a model that is not built yet; after the first build neither vector
    // changes, so the raw pointers in list, and the list.data() handed to each chip, stay valid.
    if (m.owned.empty()) {
        m.owned = build_peripheral_list(*birch_model_pins(modelIndex));
        for (auto& p : m.owned) m.list.push_back(p.get());
    }
    return m;
}

template <class Model>
std::unique_ptr<CChip> make(int modelIndex)
{
    ModelPins& pins = *birch_model_pins(modelIndex);
    ModelPeripherals& p = model_peripherals(modelIndex);
    return std::make_unique<Model>(modelIndex, model_package_codes[modelIndex], pins.table.data(), p.list.data(),
                                   (int)p.list.size(), (int)pins.table.size());
}
}  // namespace

std::unique_ptr<CChip> make_birch_chip(int modelIndex)
{
    switch (modelIndex) {
    case kBirchK: return make<CBirchK>(modelIndex);
    case kBirchL: return make<CBirchL>(modelIndex);
    case kBirchM: return make<CBirchM>(modelIndex);
    case kBirchN: return make<CBirchN>(modelIndex);
    case kBirchP: return make<CBirchP>(modelIndex);
    default: return nullptr;
    }
}

}  // namespace Birch

void register_birch_family() { register_chip_family(kFamilyBirch, Birch::make_birch_chip); }
