/*
 * Holds the package pin strings of the five Birch models and builds each model's pin lists from
 * its string on demand. The lists point into the model's own table, which is why a ModelPins is
 * neither copied nor assigned once built.
 */
#include "birch_pin_tables.h"

#include <memory>

#include "birch_pin_helpers.h"
#include "package.h"

namespace Birch {

// Package pins in order: "IOn" is an IO pad, any other name carries its
// kind after a colon.
static const char* const kPinTables[kBirchModelCount] = {
    // BirchK
    "IO0 NC:7 RSTB:4 IO6 IO5 VC:0 VD:0 VCC:0 VX:0 DVSS:1 VM:0 VA:0 VF:0 VBAT:0 IO11 IO10 IO9 IO8 IO7 IO15 IO17 "
    "IO16 IO4 IO3 IO2 IO1 XB:5 XA:5 VL:0 AVSS:1 AT:2 VANT:0",
    // BirchL
    "IO0 NC:7 RSTB:4 IO6 IO5 VC:0 VD:0 VCC:0 VX:0 DVSS:1 VM:0 VA:0 VF:0 VBAT:0 VREFP:2 IO10 IO9 IO8 IO7 IO15 IO17 "
    "IO16 IO4 IO3 IO2 IO1 XB:5 XA:5 VL:0 AVSS:1 AT:2 VANT:0",
    // BirchM
    "IO36 IO21 IO22 IO23 IO0 NC:7 RSTB:4 IO6 IO5 VC:0 VD:0 VCC:0 VX:0 DVSS:0 VM:0 VA:0 VF:0 VBAT:0 IO14 IO13 IO12 "
    "IO11 IO31 IO10 IO9 IO8 IO7 IO33 IO32 IO15 IO17 IO16 IO4 IO3 IO2 IO1 IO28 IO27 IO19 IO18 IO26 IO20 XB:5 XA:5 "
    "VL:0 AVSS:1 ANT:6 VANT:0",
    // BirchN
    "IO36 IO21 IO22 IO23 IO0 NC:7 RSTB:4 IO6 IO5 VC:0 VD:0 VCC:0 VX:0 DVSS:0 VM:0 VA:0 VF:0 VBAT:0 VREFP:2 IO14 "
    "IO13 IO12 IO11 IO31 IO10 IO9 IO8 IO7 IO35 IO15 IO17 IO16 IO4 IO3 IO2 IO1 IO28 IO27 IO19 IO18 IO26 IO20 XB:5 "
    "XA:5 VL:0 AVSS:1 ANT:6 VANT:0",
    // BirchP
    "IO37 IO36 IO21 IO22 IO23 IO0 NC:7 RSTB:4 IO6 IO5 VC:0 VD:0 VCC:0 VX:0 DVSS:1 VM:0 VA:0 VF:0 VBAT:0 VREFP:2 "
    "IO14 IO13 IO12 IO11 IO31 IO30 IO10 IO9 IO8 IO7 IO35 IO34 IO33 IO32 IO15 IO17 IO16 IO25 IO24 IO4 IO3 IO2 IO1 "
    "IO28 IO27 IO19 IO18 IO26 IO20 IO41 IO40 IO39 IO38 IO29 XB:5 XA:5 VL:0 AVSS:1 ANT:6 VANT:0",
};

// These are exactly the IOs that out_selector gives a 7-bit field.
bool is_full_mux_io(int io) { return (io >= 0 && io <= 17) || io == 21 || io == 22 || io == 31 || io == 34 || io == 35; }

ModelPins::ModelPins(const char* description) : table(parse_pin_table(description))
{
    // The pointer lists reference elements of table, so table must not grow after this point.
    io = make_io_pin_list(table.data(), (int)table.size());
    bank0 = pins_in_io_range(io, 0);
    bank1 = pins_in_io_range(io, 21);
    for (PinDef* p : io)
        if (is_full_mux_io(p->io)) fullMux.push_back(p);
    adcChannels = {7, 8, 9, 10, 11, 12, 13, 14};
}

ModelPins* birch_model_pins(int modelIndex)
{
    // For example, kBirchP (10) gives slot 4, while indices below 6 or above 10 fall outside and
    // get null.
    int m = modelIndex - kBirchK;
    if (m < 0 || m >= kBirchModelCount) return nullptr;
    // Each model is built once, on its first request, and kept for the rest of the run.
    static std::unique_ptr<ModelPins> models[kBirchModelCount];
    if (!models[m]) {
        models[m] = std::make_unique<ModelPins>(kPinTables[m]);
        // BirchP brings four more ADC inputs (99: no pad).
        if (modelIndex == kBirchP) models[m]->adcChannels = {7, 8, 9, 10, 11, 12, 13, 14, 35, 99, 30, 31};
    }
    return models[m].get();
}

}  // namespace Birch
