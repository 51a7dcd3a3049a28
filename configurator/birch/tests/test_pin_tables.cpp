/*
 * Checks each model's pin table: its size, that pinIndex equals position, sample pad names and
 * kinds, package codes, IO, bank and full-mux lists, and ADC channels. Models outside kBirchK to
 * kBirchP give no table.
 */
#include <gtest/gtest.h>

#include "birch_pin_helpers.h"
#include "birch_pin_tables.h"
#include "chip_factory.h"
#include "test_support.h"

using namespace Birch;

// Joins the given lists end to end, keeping their order.
static std::vector<int> cat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(BirchPinTables, SizesAndRows)
{
    // Pin counts are indexed by m - kBirchK, one per model from kBirchK to kBirchP.
    const int pinCounts[] = {32, 32, 48, 48, 60};
    for (int m = kBirchK; m <= kBirchP; m++) {
        ModelPins* pins = birch_model_pins(m);
        ASSERT_TRUE(pins);
        EXPECT_EQ((int)pins->table.size(), pinCounts[m - kBirchK]) << m;
        // Every row's pinIndex must equal its position in the table.
        for (int i = 0; i < (int)pins->table.size(); i++) EXPECT_EQ(pins->table[i].pinIndex, i);
    }
    // Model numbers 5 and 11 have no table, so birch_model_pins returns null for them.
    EXPECT_EQ(birch_model_pins(5), nullptr);
    EXPECT_EQ(birch_model_pins(11), nullptr);
    EXPECT_EQ(model_package_codes[kBirchK], 1);
    EXPECT_EQ(model_package_codes[kBirchM], 3);
    EXPECT_EQ(model_package_codes[kBirchP], 5);

    const auto& m = birch_model_pins(kBirchM)->table;
    EXPECT_EQ(m[0].name, "IO36");
    EXPECT_EQ(m[0].kind, kPinIo);
    EXPECT_EQ(m[0].io, 36);
    EXPECT_EQ(m[5].name, "NC");
    EXPECT_EQ(m[5].kind, kPinNc);
    EXPECT_EQ(m[5].io, -1);
    EXPECT_EQ(m[13].name, "DVSS");
    EXPECT_EQ(m[13].kind, kPinSupply);
    EXPECT_EQ(m[46].name, "ANT");
    EXPECT_EQ(m[46].kind, kPinAntenna);
    const auto& k = birch_model_pins(kBirchK)->table;
    EXPECT_EQ(k[9].kind, kPinGround);
    EXPECT_EQ(k[26].name, "XB");
    EXPECT_EQ(k[26].kind, kPinCrystal);
    EXPECT_EQ(k[30].name, "AT");
    EXPECT_EQ(k[30].kind, kPinAnalog);
    EXPECT_EQ(birch_model_pins(kBirchL)->table[14].name, "VREFP");
    const auto& p = birch_model_pins(kBirchP)->table;
    EXPECT_EQ(p[53].name, "IO29");
    EXPECT_EQ(p[59].name, "VANT");
}

TEST(BirchPinTables, PinLists)
{
    struct Lists {
        std::vector<int> io, bank0, bank1, fullMux;
    };
    // range is inclusive, so mux17 holds IO0 to IO17, eighteen numbers.
    const std::vector<int> mux17 = range(0, 17);
    // One row per model, kBirchK to kBirchP: the IO list, the bank 0 and bank 1 lists, and the
    // full-mux list; kBirchK and kBirchL have no bank 1.
    const Lists expected[] = {
        {cat({range(0, 11), range(15, 17)}), cat({range(0, 11), range(15, 17)}), {}, cat({range(0, 11), range(15, 17)})},
        {cat({range(0, 10), range(15, 17)}), cat({range(0, 10), range(15, 17)}), {}, cat({range(0, 10), range(15, 17)})},
        {cat({range(0, 23), range(26, 28), range(31, 33), {36}}), range(0, 20),
         cat({range(21, 23), range(26, 28), range(31, 33), {36}}), cat({mux17, {21, 22, 31}})},
        {cat({range(0, 23), range(26, 28), {31, 35, 36}}), range(0, 20), cat({range(21, 23), range(26, 28), {31, 35, 36}}),
         cat({mux17, {21, 22, 31, 35}})},
        {range(0, 41), range(0, 20), range(21, 41), cat({mux17, {21, 22, 31, 34, 35}})},
    };
    for (int m = kBirchK; m <= kBirchP; m++) {
        ModelPins* pins = birch_model_pins(m);
        const Lists& e = expected[m - kBirchK];
        // ios maps a list of pads to their IO numbers, in list order.
        EXPECT_EQ(ios(pins->io), e.io) << m;
        EXPECT_EQ(ios(pins->bank0), e.bank0) << m;
        EXPECT_EQ(ios(pins->bank1), e.bank1) << m;
        EXPECT_EQ(ios(pins->fullMux), e.fullMux) << m;
        // Every entry of the io list must be an IO-kind pad.
        for (PinDef* pin : pins->io) EXPECT_EQ(pin->kind, kPinIo);
    }
    EXPECT_EQ(birch_model_pins(kBirchK)->adcChannels, (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14}));
    // The kBirchP channel list is not sorted; it is compared in the order the table holds it.
    EXPECT_EQ(birch_model_pins(kBirchP)->adcChannels, (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 35, 99, 30, 31}));
}

TEST(CollectPinsByIo, FirstPadPerNumberInArrayOrder)
{
    std::vector<PinDef> t = {{"IO4", kPinIo, 0, 4},      {"VDD4", kPinSupply, 1, 4}, {"IO9", kPinIo, 2, 9},
                             {"IO4B", kPinIo, 3, 4},     {"IO1", kPinIo, 4, 1}};
    std::vector<PinDef*> pins;
    for (PinDef& p : t) pins.push_back(&p);
    std::vector<PinDef*> out = {&t[2]};
    const int ios[] = {1, 7, 4, 9};
    collect_pins_by_io(pins, ios, 4, &out);
    // IO1 maps to t[4], IO7 has no pad, IO4 takes t[0] over the supply pad and IO4B, and IO9 maps
    // to t[2]; all are appended after the t[2] already in out.
    EXPECT_EQ(out, (std::vector<PinDef*>{&t[2], &t[4], &t[0], &t[2]}));
    collect_pins_by_io(pins, ios, 0, &out);
    collect_pins_by_io(pins, ios, -3, &out);
    EXPECT_EQ(out.size(), 4u);
}
