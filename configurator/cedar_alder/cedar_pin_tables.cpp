#include "cedar_pin_tables.h"

#include "birch_pin_helpers.h"
#include "package.h"

namespace Cedar {

// Package pins in order: "IOn" is an IO pad, any other name carries its
// kind after a colon.
static const char* const kPinsLM =
    "IO6 IO5 VD:0 VX:0 VBAT:0 VOUT:0 VBUS:0 VC:0 IO10 IO18 IO17 IO16 IO4 IO3 IO2 IO1 XB:5 XA:5 VL:0 AVSS:1 ANT:6 "
    "VANT:0 IO0 RSTB:4";
static const char* const kPinsK =
    "IO22 IO0 RSTB:4 IO6 IO5 VBAT:0 VBUS:0 VC:0 IO9 IO8 IO7 IO18 IO17 IO16 IO15 IO4 IO3 IO2 IO1 XB:5 XA:5 ANT:6 "
    "VANT:0 IO21";
// Two pins are named "IO30" (positions 21 and 26) and none "IO20": the chip
// keeps the later row for IO30.
static const char* const kPinsN =
    "IO21 IO22 IO23 IO0 TM:7 RSTB:4 IO6 IO5 VD:0 VX:0 VBAT:0 VOUT:0 VBUS:0 VC:0 IO14 IO13 IO12 IO11 IO10 IO9 IO31 "
    "IO30 IO8 IO7 IO35 IO34 IO30 IO19 IO18 IO17 IO16 IO15 IO29 IO28 IO27 IO26 IO25 IO24 IO4 IO3 IO2 IO1 IO36 IO37 "
    "IO38 IO39 IO40 IO41 XB:5 XA:5 VL:0 AVSS:1 ANT:6 VANT:0 IO33 IO32";

ModelPins::ModelPins(const char* description) : table(parse_pin_table(description))
{
    io = make_io_pin_list(table.data(), (int)table.size());
    ioPads = io;
    bank0 = pins_in_io_range(io, 0);
    bank1 = pins_in_io_range(io, 21);
}

ModelPins& cedarPinsLM()
{
    static ModelPins pins(kPinsLM);
    return pins;
}

ModelPins& cedarPinsN()
{
    static ModelPins pins(kPinsN);
    return pins;
}

ModelPins& cedarPinsK()
{
    static ModelPins pins(kPinsK);
    return pins;
}

ModelPins* cedar_model_pins(int modelIndex)
{
    switch (modelIndex) {
    case kCedarL:
    case kCedarM: return &cedarPinsLM();
    case kCedarN: return &cedarPinsN();
    case kCedarK: return &cedarPinsK();
    default: return nullptr;
    }
}

static std::set<int> io_range(int first, int last)
{
    std::set<int> s;
    for (int i = first; i <= last; i++) s.insert(i);
    return s;
}

const Birch::GpioPadTypes& cedar_pad_types()
{
    static const Birch::GpioPadTypes types = {{0, 5, 6, 21, 22, 23, 32, 33}, io_range(0, 35), io_range(0, 35)};
    return types;
}

}  // namespace Cedar
