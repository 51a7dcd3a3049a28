/*
 * Builds a pin table for each of the three Alder packages from rows of name and kind. It then
 * turns each package's IO, PWM and antenna lists of IO numbers into pointers to pads of that
 * table. alder_pins keeps one AlderPins per package, all built together on the first call, so the
 * pointers given to the peripherals stay valid for the program's life.
 */
#include "alder_pin_tables.h"

#include "periph_util.h"

namespace Alder {

namespace {

// One package pin: its printed name and its kind, passed on unchanged to pin_def.
struct PinRow {
    const char* name;
    int kind;
};

// The pins of each package in package order.
const std::vector<PinRow> kTables[kAlderPackageTableCount] = {
    // 32-pin QFN: AlderK, AlderN, AlderP
    {{"IO11", 3},  {"IO10", 3},   {"IO8", 3},     {"IO7", 3},    {"IO19", 3},    {"IO18", 3},   {"IO17", 3},
     {"IO9", 3},   {"IO6", 3},    {"SW_DIO", 4},  {"SW_CLK", 4}, {"VBAT0", 0},   {"IO1", 3},    {"IO0", 3},
     {"IO3", 3},   {"IO2", 3},    {"RSTB", 4},    {"EXT_INT", 4}, {"VDD", 0},    {"VBAT1", 0},  {"XA_48M", 5},
     {"XB_48M", 5}, {"AVSS", 1},  {"LX", 0},      {"VBAT2", 0},  {"VSENSE", 0},  {"AIN3", 2},   {"AIN1", 2},
     {"VBAT3", 0}, {"VLINE", 0},  {"VANT", 0},    {"ANT", 6}},
    // 40-pin QFN: AlderL, AlderQ
    {{"IO11", 3},  {"IO10", 3},   {"IO8", 3},     {"IO7", 3},    {"IO19", 3},    {"IO18", 3},   {"IO17", 3},
     {"IO16", 3},  {"IO9", 3},    {"IO6", 3},     {"IO5", 3},    {"IO4", 3},     {"SW_DIO", 4}, {"SW_CLK", 4},
     {"VBAT0", 0}, {"IO13", 3},   {"IO12", 3},    {"IO1", 3},    {"IO0", 3},     {"IO3", 3},    {"IO2", 3},
     {"RSTB", 4},  {"EXT_INT", 4}, {"VDD", 0},    {"VBAT1", 0},  {"XA_48M", 5},  {"XB_48M", 5}, {"AVSS0", 1},
     {"XB_32K", 5}, {"XA_32K", 5}, {"AVSS1", 1},  {"LX", 0},     {"VBAT2", 0},   {"VSENSE", 0}, {"AIN1", 2},
     {"AIN4", 2},  {"VBAT3", 0},  {"VLINE", 0},   {"VANT", 0},   {"ANT", 6}},
    // 43-ball WLCSP: AlderM
    {{"AIN2", 2},  {"AIN1", 2},   {"AIN0", 2},    {"AIN4", 2},   {"VOUT", 0},    {"VSS", 0},    {"VBAT3", 0},
     {"AIN3", 2},  {"VANT", 0},   {"ANT", 6},     {"AVSS0", 1},  {"LX", 0},      {"VBAT2", 0},  {"VSENSE", 0},
     {"IO11", 3},  {"VLINE", 0},  {"AVSS1", 1},   {"XA", 5},     {"XB", 5},      {"VBAT1", 0},  {"IO12", 3},
     {"IO7", 3},   {"IO8", 3},    {"IO19", 3},    {"VDD", 0},    {"EXT_INT", 4}, {"IO1", 3},    {"SW_CLK", 4},
     {"SW_DIO", 4}, {"IO17", 3},  {"IO10", 3},    {"RSTB", 4},   {"VBAT0", 0},   {"IO5", 3},    {"IO16", 3},
     {"IO18", 3},  {"IO2", 3},    {"IO3", 3},     {"IO0", 3},    {"IO13", 3},    {"IO4", 3},    {"IO6", 3},
     {"IO9", 3}},
};

// The three pin lists of each table, as IO numbers; -1 holds a position for
// a pad the package lacks.
struct PinLists {
    std::vector<int> io, pwm, antenna;
};
// Indexed like kTables. In the 32-pin package's antenna list, -1 keeps IO16's place, so each of
// the eight positions means the same IO on every package.
const PinLists kLists[kAlderPackageTableCount] = {
    {{0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 17, 18, 19},
     {0, 1, 2, 3, 6, 7, 8, 9, 10, 11},
     {7, 8, 10, 11, -1, 17, 18, 19}},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {7, 8, 10, 11, 16, 17, 18, 19}},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {7, 8, 10, 11, 16, 17, 18, 19}},
};

// Looks up each IO number's pad through pad_with_io, one entry per number and in the same order,
// so every list keeps its positions.
std::vector<PinDef*> pads_of(const std::vector<PinDef*>& pads, const std::vector<int>& ios)
{
    std::vector<PinDef*> out;
    for (int io : ios) out.push_back(pad_with_io(pads, io));
    return out;
}

}  // namespace

AlderPins::AlderPins(int packageTable)
{
    const std::vector<PinRow>& rows = kTables[packageTable];
    table.reserve(rows.size());
    // table.size() is read before the push, so each pin's index is its 0-based position in the
    // package order.
    for (const PinRow& r : rows) table.push_back(pin_def(r.name, r.kind, (int)table.size()));
    std::vector<PinDef*> pads;
    // Pointers are taken only once the table is complete, so no reallocation moves the pads; the
    // table must not change size afterwards.
    for (PinDef& p : table) pads.push_back(&p);
    const PinLists& lists = kLists[packageTable];
    io = pads_of(pads, lists.io);
    pwm = pads_of(pads, lists.pwm);
    antenna = pads_of(pads, lists.antenna);
}

AlderPins& alder_pins(int packageTable)
{
    // Built once on the first call, in enum order, so kPins32, kPins40 and kPins43 each find their
    // own package. packageTable must be one of these, since it indexes the array directly.
    static AlderPins tables[kAlderPackageTableCount] = {AlderPins(kPins32), AlderPins(kPins40),
                                                              AlderPins(kPins43)};
    return tables[packageTable];
}

}  // namespace Alder
