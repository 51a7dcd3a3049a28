/*
 * Tests the pin capability table and the pin code generator. Each Emit_ call returns text naming
 * the PINCTRL call it stands for and writes matching bit fields into the register image that
 * birch_pinctrl_image points to. The fixture points that global at a fresh copy of the reset image
 * for each test, so Field can read back exactly what a call wrote. The tests cover pad muxing,
 * input selectors, pulls, drive strength, SPI, USB and analog pins, clock output, DMA selection
 * and the filtering of supported pins.
 */
#include <gtest/gtest.h>

#include "birch_pin_caps.h"
#include "birch_pin_code_gen.h"
#include "birch_pin_functions.h"
#include "test_support.h"

using namespace Birch;

// Lists, in ascending order, every function index below kPinFunctionCount that io_supports accepts
// for the IO.
static std::vector<int> functions_of(int io)
{
    std::vector<int> f;
    for (int i = 0; i < kPinFunctionCount; i++)
        if (io_supports(io, i)) f.push_back(i);
    return f;
}

TEST(BirchPinCaps, TableRows)
{
    EXPECT_EQ(functions_of(18), (std::vector<int>{0, 1, 4, 87}));
    std::vector<int> io0 = functions_of(0);
    EXPECT_EQ(io0.size(), 80u);
    // range is inclusive: the first 29 functions of IO0 must be exactly 0 through 28.
    EXPECT_EQ(std::vector<int>(io0.begin(), io0.begin() + 29), range(0, 28));
    // IO41 is the last IO with a capability row, so IO42 gets none; three bytes of the last row
    // are spot-checked.
    const uint8_t* row41 = capability_row(41);
    ASSERT_NE(row41, nullptr);
    EXPECT_EQ(row41[0], 0xC0);
    EXPECT_EQ(row41[9], 0x80);
    EXPECT_EQ(row41[15], 0x02);
    EXPECT_EQ(capability_row(42), nullptr);
    // IOs outside the table, including -1, support no function at all.
    for (int io : {-1, 42, 127})
        for (int f : {0, 20})
            EXPECT_FALSE(io_supports(io, f));
    EXPECT_FALSE(io_supports(0, 152));
    // IO5 is the sixth pad that carries UART0 RX; the function sits at
    // position 61 of IO5's own list.
    EXPECT_EQ(input_index(5, kFnUart0RxIn), 5);
    EXPECT_EQ(output_index(5, kFnUart0RxIn), 61);
}

// A fresh working image for each test, put back afterwards.
struct BirchEmitter : ::testing::Test {
    // The global pointer is saved before it is redirected, so TearDown can restore it even though
    // every write goes to this test's own image.
    void SetUp() override
    {
        saved = birch_pinctrl_image;
        image = pinctrl_reset_image;
        birch_pinctrl_image = &image;
    }
    void TearDown() override { birch_pinctrl_image = saved; }
    // Reads width bits starting at bit of one image word; for example, Field(kOutCtrl + 4, 14, 2)
    // returns bits 14 and 15 of OUT_CTRL word 4.
    uint32_t Field(int word, int bit, int width) const { return (image[word] >> bit) & ((1u << width) - 1); }
    PinctrlImage image{};
    PinctrlImage* saved = nullptr;
    // Bound to the one global generator, whose writes land in image while the fixture is active.
    const CBirchPinCodeGen& gen = birch_pin_code_gen;
};

TEST_F(BirchEmitter, PadMux)
{
    // 255 and -1 both print as 127, and the image stays at its reset values.
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(255, 24), "// PINCTRL_SetPadMux(127, 24)\n");
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(-1, 24), "// PINCTRL_SetPadMux(127, 24)\n");
    EXPECT_EQ(image, pinctrl_reset_image);
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(18, 87), "// PINCTRL_SetPadMux(18, 87)\n");
    EXPECT_EQ(Field(kOutCtrl + 4, 14, 2), 3u);
    // Function 5 is not in IO18's list (0, 1, 4, 87), so the pad mux comment gains an #error line.
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(18, 5), "// PINCTRL_SetPadMux(18, 5)\n#error not supported param\n");
    // A 7-bit selector keeps the whole index, and nothing beside it changes.
    PinctrlImage before = image;
    gen.Emit_PINCTRL_SetPadMux(31, kFnUart0Tx);
    EXPECT_EQ(Field(kOutCtrl + 5, 23, 7), (uint32_t)output_index(31, kFnUart0Tx));
    EXPECT_EQ(image[5] & ~(0x7Fu << 23), before[5] & ~(0x7Fu << 23));
    // IOs past the table carry no function, and numbers above 255 do not
    // wrap onto a real pad (261 would be IO5 as a byte).
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(42, 0), "// PINCTRL_SetPadMux(42, 0)\n#error not supported param\n");
    before = image;
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(261, 0), "// PINCTRL_SetPadMux(261, 0)\n#error not supported param\n");
    EXPECT_EQ(image, before);
}

TEST_F(BirchEmitter, UartInputs)
{
    // For port 0 the RX pad also gets an input pad mux line. Its RX field holds IO5's input index
    // 5 and its OUT_CTRL field holds 61, the output index checked at the top.
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(0, 5, 127), "// PINCTRL_SelUartIn(0, 5, 127)\n// PINCTRL_SetPadMux(5, 102)\n");
    EXPECT_EQ(Field(kInCtrl + 3, 15, 5), 5u);
    // The unset CTS field is written as 31, the all-ones value of a 5-bit selector.
    EXPECT_EQ(Field(kInCtrl + 3, 20, 5), 31u);
    EXPECT_EQ(Field(kOutCtrl + 1, 7, 7), 61u);
    // Port 1 uses IN_CTRL[4]; other ports write nothing beyond the comment.
    gen.Emit_PINCTRL_SelUartIn(1, 127, 3);
    EXPECT_EQ(Field(kInCtrl + 4, 0, 5), 31u);
    EXPECT_EQ(Field(kInCtrl + 4, 5, 5), (uint32_t)input_index(3, kFnUart1CtsIn));
    PinctrlImage before = image;
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(2, 5, 6), "// PINCTRL_SelUartIn(2, 5, 6)\n");
    EXPECT_EQ(image, before);
    // A pad that cannot carry the input is ignored silently.
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(0, 18, 127), "// PINCTRL_SelUartIn(0, 18, 127)\n");
}

TEST_F(BirchEmitter, I2cInputsAndPulls)
{
    // Both pull registers are cleared first, so any bit set by the calls below shows up.
    image[kPeCtrl] = image[kPsCtrl] = 0;
    EXPECT_EQ(gen.Emit_PINCTRL_SelI2cIn(1, 255, 255),
              "// PINCTRL_SelI2cIn(1, 255, 255)\n// PINCTRL_SetPadMux(127, 26)\n// PINCTRL_SetPadMux(127, 27)\n");
    EXPECT_EQ(Field(kInCtrl + 4, 20, 5), 31u);
    EXPECT_EQ(Field(kInCtrl + 5, 0, 5), 31u);
    EXPECT_EQ(image[kPeCtrl], 0u);
    std::string text = gen.Emit_PINCTRL_SelI2cIn(0, 10, 11);
    // The input functions 106 and 107 are muxed first, then the output functions 24 and 25. Both
    // pads get their pull enable and pull select bits set.
    EXPECT_EQ(text, "// PINCTRL_SelI2cIn(0, 10, 11)\n// PINCTRL_SetPadMux(10, 106)\n// PINCTRL_SetPadMux(11, 107)\n"
                    "// PINCTRL_SetPadMux(10, 24)\n// PINCTRL_SetPadMux(11, 25)\n");
    EXPECT_EQ(Field(kOutCtrl + 2, 14, 7), (uint32_t)output_index(10, kFnI2c0Scl));
    EXPECT_EQ(image[kPeCtrl], (1u << 10) | (1u << 11));
    EXPECT_EQ(image[kPsCtrl], (1u << 10) | (1u << 11));
}

TEST_F(BirchEmitter, PullAndDriveStrength)
{
    // IO33 is bit 1 of the second pull word (33 = 32 + 1). Mode 2 sets enable and clears select,
    // mode 1 sets select, and mode 0 clears enable.
    gen.Emit_PINCTRL_Pull(33, 2);
    EXPECT_EQ(Field(kPeCtrl + 1, 1, 1), 1u);
    EXPECT_EQ(Field(kPsCtrl + 1, 1, 1), 0u);
    gen.Emit_PINCTRL_Pull(33, 1);
    EXPECT_EQ(Field(kPsCtrl + 1, 1, 1), 1u);
    gen.Emit_PINCTRL_Pull(2, 0);
    EXPECT_EQ(Field(kPeCtrl, 2, 1), 0u);
    // Drive strength takes two bits per IO and returns no text: IO2 sits at bits 4 and 5, and IO41
    // at bits 18 and 19 of word 2 (41 - 32 = 9, 9 * 2 = 18).
    EXPECT_EQ(gen.Emit_PINCTRL_SetDriveStrength(1, 3), "");
    EXPECT_EQ(Field(kDrCtrl, 2, 2), 2u);
    gen.Emit_PINCTRL_SetDriveStrength(2, 3);
    EXPECT_EQ(Field(kDrCtrl, 4, 2), 3u);
    gen.Emit_PINCTRL_SetDriveStrength(41, 0);
    EXPECT_EQ(Field(kDrCtrl + 2, 18, 2), 0u);
    // A strength outside 0..3 stays in its own field.
    PinctrlImage before = image;
    // 7 is cut to its low two bits, 3, in IO4's bits 8 and 9; the other bits of the word stay as
    // they were.
    gen.Emit_PINCTRL_SetDriveStrength(4, 7);
    EXPECT_EQ(Field(kDrCtrl, 8, 2), 3u);
    EXPECT_EQ(image[kDrCtrl] & ~(3u << 8), before[kDrCtrl] & ~(3u << 8));
    before = image;
    // IO127 and IO255 have no field, so neither call changes the image.
    gen.Emit_PINCTRL_SetDriveStrength(127, 1);
    gen.Emit_PINCTRL_Pull(255, 1);
    EXPECT_EQ(image, before);
}

TEST_F(BirchEmitter, SpiPinsEndOnTheirOutputFunction)
{
    // The listing starts with the SelSpiPins and SelSpiIn comments, then the input pad mux lines,
    // and ends with the output pad mux lines in argument order, with 127 where a pin is unset.
    std::string text = gen.Emit_PINCTRL_SelSpiPins(1, 7, 8, 127, 127, 9, 10);
    EXPECT_EQ(text.rfind("// PINCTRL_SelSpiPins(1, 7, 8, 127, 127, 9, 10)\n"
                         "// PINCTRL_SelSpiIn(1, 7, 8, 127, 127, 9, 10)\n",
                         0),
              0u);
    EXPECT_NE(text.find("// PINCTRL_SetPadMux(7, 92)\n"), std::string::npos);
    EXPECT_NE(text.find("// PINCTRL_SetPadMux(9, 94)\n"), std::string::npos);
    EXPECT_NE(text.find("// PINCTRL_SetPadMux(7, 9)\n// PINCTRL_SetPadMux(8, 10)\n// PINCTRL_SetPadMux(127, 13)\n"
                        "// PINCTRL_SetPadMux(127, 14)\n// PINCTRL_SetPadMux(9, 11)\n// PINCTRL_SetPadMux(10, 12)\n"),
              std::string::npos);
    EXPECT_EQ(Field(kOutCtrl + 1, 21, 7), (uint32_t)output_index(7, kFnSpi1ClkOut));
    EXPECT_EQ(Field(kInCtrl + 1, 15, 5), (uint32_t)input_index(7, kFnSpi1ClkIn));
    EXPECT_EQ(Field(kInCtrl + 2, 10, 5), 31u);  // Hold
    EXPECT_EQ(Field(kInCtrl + 2, 0, 5), (uint32_t)input_index(9, kFnSpi1MisoIn));
}

TEST_F(BirchEmitter, OtherInputs)
{
    // Column 20 is outside the range that is accepted, so the text ends with an error marker.
    EXPECT_EQ(gen.Emit_PINCTRL_SelKeyScanColIn(20, 3), "// PINCTRL_SelKeyScanColIn(20, 3)\n// Error: ");
    // 127 fills a column's selector with ones: one bit for column 18 and two bits for column 9.
    gen.Emit_PINCTRL_SelKeyScanColIn(18, 127);
    EXPECT_EQ(Field(kInCtrl + 9, 0, 1), 1u);
    gen.Emit_PINCTRL_SelKeyScanColIn(9, 127);
    EXPECT_EQ(Field(kInCtrl + 7, 13, 2), 3u);
    EXPECT_EQ(gen.Emit_PINCTRL_SelPCAPIn(5, 127), "// PINCTRL_SelPCAPIn(5, 127)\n");
    EXPECT_EQ(Field(kInCtrl + 10, 25, 5), 31u);
    gen.Emit_PINCTRL_SelQDECIn(127, 127);
    // Both 5-bit QDEC phase fields become 31, which gives 0x3FF across the 10 bits.
    EXPECT_EQ(Field(kInCtrl + 9, 5, 10), 0x3FFu);
    // The decoder passes an unset phase as -1; it arrives as the byte 255.
    image[kInCtrl + 9] = 0;
    EXPECT_EQ(gen.Emit_PINCTRL_SelQDECIn(-1, 9), "// PINCTRL_SelQDECIn(255, 9)\n// PINCTRL_SetPadMux(9, 135)\n");
    EXPECT_EQ(Field(kInCtrl + 9, 5, 5), 31u);
    EXPECT_EQ(Field(kInCtrl + 9, 10, 5), (uint32_t)input_index(9, kFnQdecPhaseBIn));
    gen.Emit_PINCTRL_SelIrIn(127);
    EXPECT_EQ(Field(kInCtrl + 2, 20, 5), 31u);
    gen.Emit_PINCTRL_SelPdmIn(127);
    EXPECT_EQ(Field(kInCtrl + 5, 5, 5), 31u);
    image[kInCtrl] = 0;
    // With both pads unset, the two 5-bit fields of IN_CTRL word 0 read back 0x3FF.
    EXPECT_EQ(gen.Emit_PINCTRL_SelSwIn(255, 255), "// PINCTRL_SelSwIn(255, 255)\n// PINCTRL_SetPadMux(127, 2)\n");
    EXPECT_EQ(Field(kInCtrl, 0, 10), 0x3FFu);
}

TEST_F(BirchEmitter, UsbAndAnalog)
{
    image[kInCtrl + 9] = 0;
    // The pair 16 and 18 writes nothing and prints no analog lines, while 16 and 17 sets the
    // register word and turns both pads analog.
    EXPECT_EQ(gen.Emit_PINCTRL_SelUSB(16, 18), "// PINCTRL_SelUSB(16, 18)\n");
    EXPECT_EQ(image[kInCtrl + 9], 0u);
    EXPECT_EQ(gen.Emit_PINCTRL_SelUSB(16, 17),
              "// PINCTRL_SelUSB(16, 17)\n"
              "// PINCTRL_EnableAnalog(16);\n// PINCTRL_SetPadMux(16, 0)\nGIO_SetDirection((GIO_Index_t)16, GIO_DIR_NONE);\n"
              "// PINCTRL_EnableAnalog(17);\n// PINCTRL_SetPadMux(17, 0)\nGIO_SetDirection((GIO_Index_t)17, GIO_DIR_NONE);\n");
    EXPECT_EQ(image[kInCtrl + 9], 0x18u);
    // IO16 and IO17 are pulled down after reset; analog use clears the pull.
    EXPECT_EQ(Field(kPeCtrl, 16, 2), 0u);
    // Switching the pads to analog also clears their 14-bit output selector field.
    EXPECT_EQ(Field(kOutCtrl + 4, 0, 14), 0u);
}

TEST_F(BirchEmitter, ClockOutputDmaAndClocks)
{
    EXPECT_EQ(gen.Emit_SYSCTRL_EnableClockOutput(1, 0x1405),
              "// SYSCTRL_EnableClockOutput(1, 5125)\nio_write(APB_SYSCTRL_BASE + 0x1e0, 0x00000c05);\n");
    EXPECT_EQ(gen.Emit_SYSCTRL_EnableClockOutput(0, 7),
              "// SYSCTRL_EnableClockOutput(0, 7)\nio_write(APB_SYSCTRL_BASE + 0x1e0, 1);\n");
    EXPECT_EQ(gen.Emit_SYSCTRL_SelectUsedDmaItems({0, 2, 8}),
              "// SYSCTRL_SelectUsedDmaItems(...)\nAPB_SYSCTRL->DmaCtrl[0] = 0x00000820;\n");
    EXPECT_EQ(gen.GetHighSpeedPins(), (std::set<int>{7, 8, 9, 10, 11, 12}));
}

TEST(BirchEmitterPins, EnumSupportedPins)
{
    std::vector<PinDef> t = {{"IO18", kPinIo, 0, 18}, {"VCC", kPinSupply, 1, -1}, {"IO2", kPinIo, 2, 2},
                             {"IO42", kPinIo, 3, 42}, {"IO0", kPinIo, 4, 0}};
    std::vector<PinDef*> pins;
    for (PinDef& p : t) pins.push_back(&p);
    const CBirchPinCodeGen& gen = birch_pin_code_gen;
    EXPECT_EQ(gen.EnumSupportedPins(0, pins), std::vector<PinDef*>{});
    // Only IO pads inside the capability table are returned, in table order; VCC and IO42 are
    // dropped, and function 0 yields an empty list.
    EXPECT_EQ(gen.EnumSupportedPins(1, pins), (std::vector<PinDef*>{&t[0], &t[2], &t[4]}));
    EXPECT_EQ(gen.EnumSupportedPins(87, pins), (std::vector<PinDef*>{&t[0], &t[2], &t[4]}));
    std::vector<PinDef*> out = {&t[1]};
    // This form replaces the contents of out instead of appending to them: the earlier VCC entry
    // is gone, and IO18 is left out for UART0 TX.
    gen.EnumSupportedPins(kFnUart0Tx, out, pins);
    EXPECT_EQ(out, (std::vector<PinDef*>{&t[2], &t[4]}));
}
