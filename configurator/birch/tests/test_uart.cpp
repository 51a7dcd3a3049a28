/*
 * Tests the Birch UART defaults and its commented PINCTRL lines on BirchP's IO list. Each test
 * gets a copy of the reset pinctrl image, and the global birch_pinctrl_image points at that copy.
 * Both UARTs are reset before each test, and the pointer is cleared afterwards.
 */
#include <gtest/gtest.h>

#include "birch_pin_code_gen.h"
#include "birch_pin_tables.h"
#include "birch_uart.h"
#include "test_support.h"

using namespace Birch;

// UARTs on BirchP's IO list, writing into a scratch image.
struct BirchUart : ::testing::Test {
    void SetUp() override
    {
        // The image is copied before the global is pointed at it, so generation starts from reset
        // contents in every test.
        image = pinctrl_reset_image;
        birch_pinctrl_image = &image;
        uart0.Reset();
        uart1.Reset();
    }
    // The global pointer is cleared so it does not outlive the fixture member it points to.
    void TearDown() override { birch_pinctrl_image = nullptr; }
    std::string PinMux(CUart& u)
    {
        std::string s;
        u.GenPinMux(s);
        return s;
    }
    PinctrlImage image{};
    // This member is declared before the two UARTs, so it is already set when they are built from
    // it.
    const std::vector<PinDef*>& pads = birch_model_pins(kBirchP)->io;
    CBirchUart uart0{"UART0", pads, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0"};
    CBirchUart uart1{"UART1", pads, "SYSCTRL_ITEM_APB_UART1", "PLATFORM_CB_IRQ_UART1"};
};

TEST_F(BirchUart, Defaults)
{
    EXPECT_EQ(uart0.pinTx, 1);
    EXPECT_EQ(uart0.pinRx, 2);
    EXPECT_EQ(uart0.dmaItems[0], 0);
    EXPECT_EQ(uart0.dmaItems[1], 16);
    EXPECT_EQ(uart1.pinTx, -1);
    EXPECT_EQ(uart1.dmaItems[0], 1);
    EXPECT_EQ(uart1.dmaItems[1], 17);
    EXPECT_EQ(uart1.maxClock, 112000000);
    EXPECT_TRUE(uart0.enableClk);
    // Tx and Rx are offered by the same pads: the full-mux ones.
    EXPECT_EQ(ios(uart0.txPins), ios(uart0.rxPins));
    EXPECT_EQ(ios(uart1.ctsPins), ios(birch_model_pins(kBirchP)->fullMux));
    EXPECT_EQ(uart1.rtsPins.size(), uart1.txPins.size());
}

TEST_F(BirchUart, PinMux)
{
    // UART1 has no default pins and nothing enabled, so it produces no lines.
    EXPECT_EQ(PinMux(uart1), "");
    // With Rx off, the input select writes 127 although pinRx is 2.
    EXPECT_EQ(PinMux(uart0), "// PINCTRL_SelUartIn(0, 127, 127)\n");
    uart0.txEn = uart0.rxEn = true;
    EXPECT_EQ(PinMux(uart0), "// PINCTRL_SetPadMux(1, 20)\n// PINCTRL_SelUartIn(0, 2, 127)\n"
                             "// PINCTRL_SetPadMux(2, 102)\n");
    uart1.useRts = true;
    uart1.rxEn = true, uart1.pinRx = 9;
    uart1.useCts = true;
    // RTS is used but has no pin and Tx is off, so RTS adds nothing. CTS is used without a pin, so
    // its input stays 127.
    EXPECT_EQ(PinMux(uart1), "// PINCTRL_SelUartIn(1, 9, 127)\n// PINCTRL_SetPadMux(9, 104)\n");
    uart1.pinRts = 3, uart1.pinCts = 4, uart1.txEn = true, uart1.pinTx = 8;
    // The output lines come first, Tx and then RTS, followed by the input select and the pad muxes
    // for Rx and CTS.
    EXPECT_EQ(PinMux(uart1), "// PINCTRL_SetPadMux(8, 22)\n// PINCTRL_SetPadMux(3, 23)\n"
                             "// PINCTRL_SelUartIn(1, 9, 4)\n// PINCTRL_SetPadMux(9, 104)\n"
                             "// PINCTRL_SetPadMux(4, 105)\n");
    // A pad that cannot carry the signal is marked in the code.
    uart0.pinTx = 18;
    // Pad 18 cannot carry UART0's Tx, so its mux line is followed by an #error line.
    EXPECT_EQ(PinMux(uart0).rfind("// PINCTRL_SetPadMux(18, 20)\n#error not supported param\n", 0), 0u);
}
