#include <gtest/gtest.h>

#include "app_messages.h"
#include "birch_pinctrl_image.h"
#include "cedar_pin_caps.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_functions.h"
#include "test_support.h"

using namespace Cedar;
using Birch::PinctrlImage;
using Birch::pinctrl_reset_image;

static std::vector<int> functions_of(int io)
{
    std::vector<int> f;
    for (int i = 0; i < kPinFunctionCount; i++)
        if (io_supports(io, i)) f.push_back(i);
    return f;
}

static std::vector<int> ios_of(int function)
{
    std::vector<int> v;
    for (int io = 0; io < kIoCount; io++)
        if (io_supports(io, function)) v.push_back(io);
    return v;
}

TEST(CedarPinCaps, MatrixAsData)
{
    // IO36 to IO41 carry GPIO, the clock output, one SPI0 pad function and
    // its input; IO0's row, byte by byte.
    EXPECT_EQ(functions_of(36), (std::vector<int>{0, 1, 4, 90}));
    EXPECT_EQ(functions_of(41), (std::vector<int>{0, 1, 8, 94}));
    EXPECT_EQ(functions_of(0).size(), 73u);
    const uint8_t* row0 = cedar_capabilities().Row(0);
    const uint8_t expected0[kCapabilityBytes] = {0xdf, 0xff, 0xff, 0xaa, 0xaa, 0x48, 0x80, 0x80, 0x08, 0x02,
                                                 0x0a, 0x7f, 0xff, 0xfe, 0x00, 0x20, 0x08, 0x0e, 0x1f, 0x90};
    ASSERT_NE(row0, nullptr);
    EXPECT_TRUE(std::equal(row0, row0 + kCapabilityBytes, expected0));
    EXPECT_EQ(cedar_capabilities().Row(42), nullptr);
    // Facts the peripherals build on: every pad is a GPIO, only IO4 drives
    // the SWD data output, only IO4 and IO3 take the SWD inputs; the radio
    // enable outputs and the UART pins.
    EXPECT_EQ(ios_of(kFnGpio).size(), 42u);
    EXPECT_EQ(ios_of(kFnSwdDataOut), (std::vector<int>{4}));
    EXPECT_EQ(ios_of(kFnSwdDataIn), (std::vector<int>{4}));
    EXPECT_EQ(ios_of(kFnSwdClkIn), (std::vector<int>{3}));
    EXPECT_EQ(ios_of(kFnRfTxEnable), (std::vector<int>{4, 5, 7, 8, 9, 10, 21, 22, 23, 30}));
    EXPECT_EQ(ios_of(kFnRfRxEnable), (std::vector<int>{5, 12, 13, 14, 15, 16, 20, 21, 22, 23}));
    EXPECT_EQ(ios_of(kFnUart0Tx).size(), 31u);
    EXPECT_TRUE(io_supports(8, kFnUart0RxIn + 2));
    for (int io : {-1, 42, 127})
        for (int f : {0, 20})
            EXPECT_FALSE(io_supports(io, f));
    EXPECT_FALSE(io_supports(0, kPinFunctionCount));
    // IO5's functions below 15 are 0, 1 and 3 to 14; IO8 is the ninth pad
    // that takes UART1 RX.
    EXPECT_EQ(pad_index(5, kFnUart0Tx), 14);
    EXPECT_EQ(pad_index(5, kFnSwdDataOut), -1);
    EXPECT_EQ(input_index(8, kFnUart0RxIn + 2), 8);
    EXPECT_EQ(input_index(36, kFnUart0RxIn), -1);
}

TEST(CedarPinCaps, PadMultiplexerFields)
{
    struct Case {
        int io, word, bit, width;
    };
    const Case cases[] = {{0, 0, 0, 7},   {5, 1, 7, 7},   {22, 5, 14, 7}, {23, 5, 21, 6}, {24, 6, 0, 6},
                          {27, 6, 18, 6}, {28, 6, 24, 4}, {29, 6, 28, 4}, {30, 7, 0, 6},  {32, 7, 12, 6},
                          {33, 7, 18, 4}, {35, 7, 26, 4}, {36, 8, 0, 2},  {41, 8, 10, 2}, {42, 0, 0, 0}};
    for (const Case& c : cases) {
        Birch::RegField f = pad_mux_field(c.io);
        EXPECT_EQ(f.word, c.word) << c.io;
        EXPECT_EQ(f.bit, c.bit) << c.io;
        EXPECT_EQ(f.width, c.width) << c.io;
    }
}

// A fresh working image for each test, put back afterwards.
struct CedarEmitter : ::testing::Test {
    void SetUp() override
    {
        saved = cedarPinctrlImage;
        image = pinctrl_reset_image;
        cedarPinctrlImage = &image;
    }
    void TearDown() override { cedarPinctrlImage = saved; }
    uint32_t Field(int word, int bit, int width) const { return (image[word] >> bit) & ((1u << width) - 1); }
    // Field of IN_CTRL[k].
    uint32_t In(int k, int bit, int width = 5) const { return Field(16 + k, bit, width); }
    PinctrlImage image{};
    PinctrlImage* saved = nullptr;
    const CCedarPinCodeGen& gen = cedarPinCodeGen;
};

TEST_F(CedarEmitter, PadMux)
{
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(127, 15), "// PINCTRL_SetPadMux(127, 15)\n");
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(255, 15), "// PINCTRL_SetPadMux(127, 15)\n");
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(-1, 15), "// PINCTRL_SetPadMux(127, 15)\n");
    EXPECT_EQ(image, pinctrl_reset_image);
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(4, 2), "// PINCTRL_SetPadMux(4, 2)\n");
    EXPECT_EQ(Field(1, 0, 7), 2u);
    PinctrlImage before = image;
    EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(5, 2), "// PINCTRL_SetPadMux(5, 2)\n#error not supported param\n");
    EXPECT_EQ(image, before);
    // UART0 TX on IO5: index 14 in word 1, bits 7-13, and nothing else moves.
    gen.Emit_PINCTRL_SetPadMux(5, kFnUart0Tx);
    EXPECT_EQ(Field(1, 7, 7), 14u);
    EXPECT_EQ(image[1] & ~(0x7Fu << 7), before[1] & ~(0x7Fu << 7));
    // A 2-bit field of the last word: IO41's SPI0 pad function is its third.
    gen.Emit_PINCTRL_SetPadMux(41, 8);
    EXPECT_EQ(Field(8, 10, 2), 2u);
    // Pads past the matrix and numbers that are no byte name no pad.
    for (int io : {42, 128, 254, 261}) {
        before = image;
        EXPECT_EQ(gen.Emit_PINCTRL_SetPadMux(io, 0),
                  "// PINCTRL_SetPadMux(" + std::to_string(io) + ", 0)\n#error not supported param\n");
        EXPECT_EQ(image, before);
    }
}

TEST_F(CedarEmitter, UartInputs)
{
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(0, 127, 127), "// PINCTRL_SelUartIn(0, 127, 127)\n");
    EXPECT_EQ(In(3, 15), 31u);
    EXPECT_EQ(In(3, 20), 31u);
    // UART1 RX on IO8: the ninth pad of function 103; the pad now takes it.
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(1, 8, 127), "// PINCTRL_SelUartIn(1, 8, 127)\n// PINCTRL_SetPadMux(8, 103)\n");
    EXPECT_EQ(In(4, 0), 8u);
    EXPECT_EQ(In(4, 5), 31u);
    EXPECT_EQ(Field(2, 0, 7), (uint32_t)pad_index(8, 103));
    // A pad without the input: no text, no change; another port: the comment.
    PinctrlImage before = image;
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(0, 36, 300), "// PINCTRL_SelUartIn(0, 36, 300)\n");
    EXPECT_EQ(In(3, 15), 31u);
    EXPECT_EQ(In(3, 20), 31u);
    EXPECT_EQ(gen.Emit_PINCTRL_SelUartIn(2, 8, 9), "// PINCTRL_SelUartIn(2, 8, 9)\n");
    EXPECT_EQ(image, before);
}

TEST_F(CedarEmitter, I2cRoutesAndPullsUp)
{
    EXPECT_EQ(gen.Emit_PINCTRL_SelI2cIn(1, 5, 6), "// PINCTRL_SelI2cIn(1, 5, 6)\n");
    EXPECT_EQ(Field(32, 5, 2), 3u);
    EXPECT_EQ(Field(34, 5, 2), 3u);
    image = pinctrl_reset_image;
    EXPECT_EQ(gen.Emit_PINCTRL_SelI2cIn(0, 7, 255), "// PINCTRL_SelI2cIn(0, 7, 255)\n// PINCTRL_SetPadMux(7, 105)\n"
                                                     "// PINCTRL_SetPadMux(7, 19)\n// PINCTRL_SetPadMux(127, 20)\n");
    EXPECT_EQ(In(4, 10), (uint32_t)input_index(7, kFnI2c0SclIn));
    EXPECT_EQ(In(4, 15), 31u);
    EXPECT_EQ(Field(1, 21, 7), (uint32_t)pad_index(7, kFnI2c0Scl));
    EXPECT_EQ(Field(32, 7, 1), 1u);
    EXPECT_EQ(Field(34, 7, 1), 1u);
}

TEST_F(CedarEmitter, OtherInputSelects)
{
    // SWD: 1-bit selectors at bits 0 and 5 of IN_CTRL[0], then the data pad.
    EXPECT_EQ(gen.Emit_PINCTRL_SelSwIn(4, 3), "// PINCTRL_SelSwIn(4, 3)\n// PINCTRL_SetPadMux(4, 87)\n"
                                              "// PINCTRL_SetPadMux(3, 88)\n// PINCTRL_SetPadMux(4, 2)\n");
    EXPECT_EQ(In(0, 0, 1), 0u);
    EXPECT_EQ(In(0, 5, 1), 0u);
    EXPECT_EQ(gen.Emit_PINCTRL_SelSwIn(-1, 127), "// PINCTRL_SelSwIn(255, 127)\n// PINCTRL_SetPadMux(127, 2)\n");
    EXPECT_EQ(In(0, 0, 1), 1u);
    EXPECT_EQ(In(0, 5, 1), 1u);
    EXPECT_EQ(In(0, 1, 4), Field(16, 1, 4));
    // Key-scan columns in their four layouts; a column past 29 is refused.
    struct Col {
        int column, k, bit, width;
    };
    for (const Col& c : {Col{0, 5, 0, 2}, Col{14, 5, 28, 2}, Col{15, 6, 0, 2}, Col{21, 6, 12, 2},
                         Col{22, 6, 14, 3}, Col{27, 6, 29, 3}, Col{28, 7, 0, 3}, Col{29, 7, 3, 3}}) {
        image = pinctrl_reset_image;
        image[16 + c.k] = 0;
        gen.Emit_PINCTRL_SelKeyScanColIn(c.column, 127);
        EXPECT_EQ(image[16 + c.k], ((1u << c.width) - 1) << c.bit) << c.column;
    }
    PinctrlImage before = image;
    EXPECT_EQ(gen.Emit_PINCTRL_SelKeyScanColIn(30, 5), "// PINCTRL_SelKeyScanColIn(30, 5)\n// Error: ");
    EXPECT_EQ(image, before);
    // QDEC, capture and I2S inputs.
    gen.Emit_PINCTRL_SelQDECIn(127, 127);
    EXPECT_EQ(In(9, 5), 31u);
    EXPECT_EQ(In(9, 10), 31u);
    image[26] = 0;
    gen.Emit_PINCTRL_SelPCAPIn(5, 127);
    EXPECT_EQ(image[26], 31u << 25);
    EXPECT_EQ(gen.Emit_PINCTRL_SelPCAPIn(6, 127), "// PINCTRL_SelPCAPIn(6, 127)\n");
    EXPECT_EQ(image[26], 31u << 25);
    image[19] = 0;
    gen.Emit_PINCTRL_SelI2sIn(127, 127, 127);
    EXPECT_EQ(image[19], 0x7FFFu);
}

TEST_F(CedarEmitter, SpiPins)
{
    // Port 1's pins 3 to 6 take inputs 99, 100, 97, 98 in IN_CTRL[2].
    for (int k = 0; k < 3; k++) image[16 + k] = 0;
    std::string text = gen.Emit_PINCTRL_SelSpiPins(1, 127, 127, 127, 127, 127, 127);
    EXPECT_EQ(text.rfind("// PINCTRL_SelSpiPins(1, 127, 127, 127, 127, 127, 127)\n"
                         "// PINCTRL_SelSpiIn(1, 127, 127, 127, 127, 127, 127)\n"
                         "// PINCTRL_SetPadMux(127, 9)\n// PINCTRL_SetPadMux(127, 10)\n"
                         "// PINCTRL_SetPadMux(127, 13)\n// PINCTRL_SetPadMux(127, 14)\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(image[16], 0u);
    EXPECT_EQ(image[17], 0x3FFu << 15);
    EXPECT_EQ(image[18], 0xFFFFFu);
    // Port 0 on its own pads IO37 (pin 1), IO36 (pin 2) and IO38 to IO41:
    // inputs first, then every pad ends on its output function.
    image = pinctrl_reset_image;
    text = gen.Emit_PINCTRL_SelSpiPins(0, 37, 36, 38, 39, 40, 41);
    EXPECT_EQ(text.find("#error"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 28), "// PINCTRL_SetPadMux(41, 8)\n");
    EXPECT_EQ(Field(8, 0, 2), 2u);
    EXPECT_EQ(Field(8, 2, 2), 2u);
    EXPECT_EQ(In(0, 10), (uint32_t)input_index(37, 89));
    EXPECT_EQ(In(1, 10), (uint32_t)input_index(41, 94));
    // The same pads on the wrong pins cannot drive them.
    EXPECT_NE(gen.Emit_PINCTRL_SelSpiPins(0, 36, 37, 38, 39, 40, 41).find("#error"), std::string::npos);
    EXPECT_EQ(gen.Emit_PINCTRL_SelSpiPins(2, 1, 2, 3, 4, 5, 6),
              "// PINCTRL_SelSpiPins(2, 1, 2, 3, 4, 5, 6)\n// PINCTRL_SelSpiIn(2, 1, 2, 3, 4, 5, 6)\n");
}

TEST_F(CedarEmitter, PullsDriveStrengthsAndAnalog)
{
    gen.Emit_PINCTRL_SetDriveStrength(1, 2);
    EXPECT_EQ(Field(66, 2, 2), 3u);
    gen.Emit_PINCTRL_SetDriveStrength(0, 2);
    EXPECT_EQ(Field(66, 0, 2), 2u);
    // A strength past 3 is cut to its field and leaves the neighbours alone.
    gen.Emit_PINCTRL_SetDriveStrength(17, 7);
    EXPECT_EQ(image[67], (pinctrl_reset_image[67] & ~0xCu) | 0xCu);
    gen.Emit_PINCTRL_Pull(33, 2);
    EXPECT_EQ(Field(33, 1, 1), 1u);
    EXPECT_EQ(Field(35, 1, 1), 0u);
    gen.Emit_PINCTRL_Pull(1, 0);
    EXPECT_EQ(Field(32, 1, 1), 0u);
    PinctrlImage before = image;
    gen.Emit_PINCTRL_Pull(42, 1);
    gen.Emit_PINCTRL_SetDriveStrength(200, 3);
    EXPECT_EQ(image, before);
    // USB pads only on IO16 and IO17, as analog pads through this emitter.
    EXPECT_EQ(gen.Emit_PINCTRL_SelUSB(16, 18), "// PINCTRL_SelUSB(16, 18)\n");
    EXPECT_EQ(image, before);
    EXPECT_EQ(gen.Emit_PINCTRL_SelUSB(16, 17),
              "// PINCTRL_SelUSB(16, 17)\n// PINCTRL_EnableAnalog(16);\n// PINCTRL_SetPadMux(16, 0)\n"
              "GIO_SetDirection((GIO_Index_t)16, GIO_DIR_NONE);\n// PINCTRL_EnableAnalog(17);\n"
              "// PINCTRL_SetPadMux(17, 0)\nGIO_SetDirection((GIO_Index_t)17, GIO_DIR_NONE);\n");
    EXPECT_EQ(Field(4, 0, 14), 0u);
    EXPECT_EQ(Field(32, 16, 2), 0u);
}

TEST_F(CedarEmitter, ClocksListsAndUnsupportedCalls)
{
    std::vector<PinDef> table = make_pin_table(44);
    std::vector<PinDef*> pads = io_pads(table);
    EXPECT_TRUE(gen.EnumSupportedPins(0, pads).empty());
    std::vector<PinDef*> swd;
    gen.EnumSupportedPins(kFnSwdClkIn, swd, pads);
    ASSERT_EQ(swd.size(), 1u);
    EXPECT_EQ(swd[0]->io, 3);
    EXPECT_TRUE(gen.GetHighSpeedPins().empty());
    EXPECT_EQ(gen.Emit_SYSCTRL_SelectUsedDmaItems({0, 9}),
              "// SYSCTRL_SelectUsedDmaItems(...)\nAPB_SYSCTRL->DmaCtrl[0] = 0x00000090;\n");
    EXPECT_EQ(gen.Emit_SYSCTRL_EnableClockOutput(1, 0x1402), "// SYSCTRL_EnableClockOutput(1, 5122)\n"
                                                             "io_write(APB_SYSCTRL_BASE + 0x1e0, 0x00000c02);\n");
    error_window() = {};
    EXPECT_EQ(gen.Emit_PINCTRL_SelIrIn(3), "");
    EXPECT_EQ(error_window().error_text, "CPinCodeGen::Emit_PINCTRL_SelIrIn: not implemented");
    EXPECT_EQ(gen.Emit_PINCTRL_SelPdmIn(3), "");
    EXPECT_EQ(error_window().error_text, "CPinCodeGen::Emit_PINCTRL_SelPdmIn: not implemented");
    EXPECT_EQ(image, pinctrl_reset_image);
}
