/*
 * Turns a Cedar model index into a chip object and registers that factory with the program-wide
 * registry. Each model gets its own chip class over its table's shared pins and peripherals, with
 * the package code looked up by the same index. CedarL and CedarM use one table and one peripheral
 * list.
 */
#include "cedar_family.h"

#include "cedar_chip.h"
#include "cedar_peripheral_lists.h"
#include "cedar_pin_tables.h"
#include "chip_factory.h"
#include "chip_models.h"

namespace Cedar {

namespace {
// The raw arrays are passed with their counts: the peripheral count and the number of table rows.
template <class Model>
std::unique_ptr<CChip> make(int modelIndex, ModelPins& pins, std::vector<CPeripheral*>& peripherals)
{
    // A table shorter than the package (CedarM: 24 rows, 32 pins) leaves the
    // other positions "NC".
    return std::make_unique<Model>(modelIndex, model_package_codes[modelIndex], pins.table.data(),
                                   peripherals.data(), (int)peripherals.size(), (int)pins.table.size());
}
}  // namespace

std::unique_ptr<CChip> make_cedar_chip(int modelIndex)
{
    switch (modelIndex) {
    case kCedarL: return make<CCedarL>(modelIndex, cedarPinsLM(), cedarPeripheralsLM());
    case kCedarM: return make<CCedarM>(modelIndex, cedarPinsLM(), cedarPeripheralsLM());
    case kCedarN: return make<CCedarN>(modelIndex, cedarPinsN(), cedarPeripheralsN());
    case kCedarK: return make<CCedarK>(modelIndex, cedarPinsK(), cedarPeripheralsK());
    default: return nullptr;
    }
}

}  // namespace Cedar

void register_cedar_family() { register_chip_family(kFamilyCedar, Cedar::make_cedar_chip); }
