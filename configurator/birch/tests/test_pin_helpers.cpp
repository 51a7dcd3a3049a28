/*
 * collect_pins_by_io appends, for each requested IO number in order, the first IO-kind pad
 * carrying that number; it skips numbers with no pad, ignores supply pads and later duplicates,
 * and adds nothing for a count of zero or less.
 */
#include <gtest/gtest.h>

#include "birch_pin_helpers.h"

TEST(CollectPinsByIo, FirstPadPerNumberInArrayOrder)
{
    std::vector<PinDef> t = {{"IO4", kPinIo, 0, 4},      {"VDD4", kPinSupply, 1, 4}, {"IO9", kPinIo, 2, 9},
                             {"IO4B", kPinIo, 3, 4},     {"IO1", kPinIo, 4, 1}};
    std::vector<PinDef*> pins;
    for (PinDef& p : t) pins.push_back(&p);
    std::vector<PinDef*> out = {&t[2]};
    const int ios[] = {1, 7, 4, 9};
    collect_pins_by_io(pins, ios, 4, &out);
    EXPECT_EQ(out, (std::vector<PinDef*>{&t[2], &t[4], &t[0], &t[2]}));
    collect_pins_by_io(pins, ios, 0, &out);
    collect_pins_by_io(pins, ios, -3, &out);
    EXPECT_EQ(out.size(), 4u);
}
