#include "alder_family.h"

#include "alder_chip.h"
#include "alder_peripheral_lists.h"
#include "alder_pin_tables.h"
#include "chip_factory.h"
#include "chip_models.h"

namespace Alder {

namespace {

// The five peripheral lists: AlderK and AlderN share one, every other model
// has its own.
enum PeripheralList { kListKN = 0, kListL, kListM, kListP, kListQ, kListCount };

struct ModelRow {
    int packageTable;
    int list;
};
const ModelRow kModels[kAlderModelCount] = {
    {kPins32, kListKN},  // AlderK
    {kPins40, kListL},   // AlderL
    {kPins43, kListM},   // AlderM
    {kPins32, kListKN},  // AlderN
    {kPins32, kListP},   // AlderP: no antenna
    {kPins40, kListQ},   // AlderQ: no antenna
};

// A list's peripherals, built on first use and kept for the program's life;
// a new chip meets them again, reset by the factory.
struct ListPeripherals {
    std::vector<std::unique_ptr<CPeripheral>> owned;
    std::vector<CPeripheral*> list;
};

ListPeripherals& list_peripherals(const ModelRow& row)
{
    static ListPeripherals lists[kListCount];
    ListPeripherals& l = lists[row.list];
    if (l.owned.empty()) {
        bool withAntenna = row.list != kListP && row.list != kListQ;
        l.owned = build_peripheral_list(alder_pins(row.packageTable), withAntenna);
        for (auto& p : l.owned) l.list.push_back(p.get());
    }
    return l;
}

template <class Model>
std::unique_ptr<CChip> make(int modelIndex)
{
    const ModelRow& row = kModels[modelIndex];
    AlderPins& pins = alder_pins(row.packageTable);
    ListPeripherals& p = list_peripherals(row);
    return std::make_unique<Model>(modelIndex, model_package_codes[modelIndex], pins.table.data(), p.list.data(),
                                   (int)p.list.size(), (int)pins.table.size());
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
