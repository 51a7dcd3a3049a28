/*
 * Checks that the base pin code generator answers family-specific queries with -1 or empty
 * results. Each call records "not implemented" with the method name in the error window, which is
 * cleared first.
 */
#include <gtest/gtest.h>

#include "app_messages.h"
#include "pin_code_gen.h"

TEST(PinCodeGen, BaseReportsNotImplemented)
{
    error_window() = {};
    EXPECT_EQ(base_pin_code_gen.GetPCLK(), -1);
    EXPECT_TRUE(error_window().show_error_window);
    EXPECT_EQ(error_window().error_text, "CPinCodeGen::GetPCLK: not implemented");

    EXPECT_EQ(base_pin_code_gen.Emit_PINCTRL_SelIrIn(3), "");
    EXPECT_EQ(error_window().error_text, "CPinCodeGen::Emit_PINCTRL_SelIrIn: not implemented");
    EXPECT_TRUE(base_pin_code_gen.GetHighSpeedPins().empty());
    EXPECT_EQ(error_window().error_text, "CPinCodeGen::GetHighSpeedPins: not implemented");
}

TEST(PinCodeGen, BaseLeavesTheCallersListAlone)
{
    PinDef pad{"IO3", kPinIo, 4, 3};
    std::vector<PinDef*> out = {&pad};
    // The overload filling a caller's list leaves it unchanged, and the returning overload gives
    // an empty list.
    base_pin_code_gen.EnumSupportedPins(5, out, {&pad});
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(error_window().error_text, "CPinCodeGen::EnumSupportedPins: not implemented");
    EXPECT_TRUE(base_pin_code_gen.EnumSupportedPins(5, {&pad}).empty());
}
