/*
 * Tests the UART model: divisor arithmetic, generated setup code and register block, design
 * checks, reported pins and DMA items, and saving and loading. Most tests build a chip around one
 * UART0 whose gate is fed by a 24 MHz source, with one pad list for all four pin roles. Build must
 * run before the UART is used. BaudChecks shows that the checks read the frequency through that
 * clock chain, so changing osc.hz changes what they see.
 */
#include <gtest/gtest.h>

#include "clock_nodes.h"
#include "pin_code_gen.h"
#include "test_support.h"
#include "text_util.h"
#include "uart.h"

TEST(UartDivisor, Table)
{
    // q is the divisor in 1/128 steps. In every row q = clk * 8 / baud rounded down, so 24000000 *
    // 8 / 115200 = 1666.67 gives 1666, and integer = q / 128 gives 13. In each row fract128 is
    // twice fract64.
    struct Row {
        int clk, baud;
        uint32_t q, integer, f128, f64;
        double error;
        bool inRange;
    };
    // A zero or negative clock or baud gives zeros and out of range. At 1 MHz the integer part is
    // 0, and at 500 MHz with baud 1 it is 31250000; both lie outside the range. An error of -1
    // skips the error check.
    const Row rows[] = {
        {3000000, 115200, 208, 1, 80, 40, 0.0016, true},
        {24000000, 115200, 1666, 13, 2, 1, 0.0004, true},
        {0, 115200, 0, 0, 0, 0, 0, false},
        {1000000, 115200, 69, 0, 70, 35, -1, false},
        {24000000, 0, 0, 0, 0, 0, 0, false},
        {24000000, -5, 0, 0, 0, 0, 0, false},
        {500000000, 1, 4000000000u, 31250000, 0, 0, 0, false},
    };
    for (const Row& r : rows) {
        UartDivisor d = uart_divisor(r.clk, r.baud);
        EXPECT_EQ(d.q, r.q) << r.clk << "/" << r.baud;
        EXPECT_EQ(d.integer, r.integer);
        EXPECT_EQ(d.fract128, r.f128);
        EXPECT_EQ(d.fract64, r.f64);
        EXPECT_EQ(d.inRange, r.inRange);
        if (r.error >= 0) {
            EXPECT_NEAR(d.error, r.error, 0.00005);
        }
    }
    // The rate reached is 3000000 * 8 / 208 = 115384.6, which is 0.16% above 115200, the first
    // row's error.
    EXPECT_NEAR(uart_divisor(3000000, 115200).actual, 115384.6, 0.1);
    // Divisor 65535 has no fraction.
    UartDivisor top = uart_divisor(65535 * 16, 1);
    EXPECT_EQ(top.integer, 65535u);
    EXPECT_EQ(top.fract128, 0u);
    EXPECT_TRUE(top.inRange);
}

struct UartFixture : ::testing::Test {
    // osc feeds gate; both go to the chip as clock blocks, so the UART is clocked from this 24 MHz
    // source.
    UartFixture() : osc("OSC", 24000000, 0, 0), gate("UART0", &osc, 0, 0) {}
    void Build(int model)
    {
        // The chip is built only when a test calls Build, which may follow field changes; ResetAll
        // then sets the UART's defaults for that model.
        tc = std::make_unique<TestChip>(model, std::vector<CPeripheral*>{&uart},
                                        std::vector<ClockBlock*>{&osc, &gate});
        tc->chip->ResetAll();
    }
    std::vector<PinDef> pins = make_pin_table();
    // io_pads yields pads IO0..IO29, which sit on table pins 2..31, so pad index 0 is pin 2.
    std::vector<PinDef*> pads = io_pads(pins);
    CClockSource osc;
    CClockGate gate;
    CUart uart{"UART0", &base_pin_code_gen, pads, pads, pads, pads, "SYSCTRL_ClkGate_APB_UART0",
               "PLATFORM_CB_IRQ_UART0"};
    std::unique_ptr<TestChip> tc;
};

TEST_F(UartFixture, FreshUart0)
{
    Build(kAlderModel);
    EXPECT_TRUE(uart.enableClk);
    EXPECT_FALSE(uart.rxEn || uart.txEn);
    RecordChecks checks;
    EXPECT_TRUE(uart.Validate());
    EXPECT_TRUE(checks.sink.lines.empty());
    // At 24 MHz and 115200 baud the divisor is 13 with fraction 1, the fract64 of that table row.
    // Without an Rx pin the receive input is tied to IO_NOT_A_PIN, and Control sets only the
    // enable bit.
    std::string expected =
        "PINCTRL_SelUartRxdIn(UART_PORT_0, IO_NOT_A_PIN);\n"
        "{\n"
        "    APB_UART0->Control = 0;\n"
        "    APB_UART0->IntClear = 0;\n"
        "    APB_UART0->IntMask = 0;\n"
        "    APB_UART0->StatusClear = 0;\n"
        "    APB_UART0->IntBaudDivisor = 13;\n"
        "    APB_UART0->FractBaudDivisor = 1;\n"
        "    APB_UART0->LineCon_H = ( ((UART_PARITY_NOT_CHECK >> 2) & 1) << bsUART_STICK_PARITY ) |  // SPS\n"
        "                        (   3      << bsUART_WORD_LENGTH  ) |  // WLEN\n"
        "                        (   1      << bsUART_FIFO_ENABLE  ) |  // FEN\n"
        "                        (   0      << bsUART_TWO_STOP_BITS) |  // STP2\n"
        "                        ( ( UART_PARITY_NOT_CHECK & 3) << bsUART_PARITY_SELECT) ;  // EPS, EPN\n"
        "    APB_UART0->FifoSelect =   (1 << bsUART_TRANS_INT_LEVEL)\n"
        "                     | (1 << bsUART_RECV_INT_LEVEL);\n"
        "    APB_UART0->IntMask = ((uint32_t)0 << bsUART_RECEIVE_INTENAB)  |\n"
        "                  ((uint32_t)0 << bsUART_TRANSMIT_INTENAB) |\n"
        "                  ((uint32_t)0 << bsUART_TIMEOUT_INTENAB)  |\n"
        "                  ((uint32_t)0 << bsUART_FRAME_INTENAB)    |\n"
        "                  ((uint32_t)0 << bsUART_PARITY_INTENAB)   |\n"
        "                  ((uint32_t)0 << bsUART_BREAK_INTENAB)    |\n"
        "                  ((uint32_t)0 << bsUART_OVERRUN_INTENAB);\n"
        "    APB_UART0->Control = ((uint32_t)0 << bsUART_RECEIVE_ENABLE) |\n"
        "                  ((uint32_t)0 << bsUART_TRANSMIT_ENABLE)|\n"
        "                  ((uint32_t)1 << bsUART_ENABLE)         |\n"
        "                  ((uint32_t)0 << bsUART_CTS_ENA)        |\n"
        "                  ((uint32_t)0 << bsUART_RTS_ENA);\n"
        "}\n";
    EXPECT_EQ(uart.GenSetupCode(), expected);
}

TEST_F(UartFixture, RegisterBlockCarriesEveryField)
{
    Build(kAlderModel);
    // Parity 2 is written as UART_PARITY_ODD_PARITY; the other fields appear as literals in their
    // bit positions.
    uart.parity = 2, uart.wlen = 1, uart.stopBits = 1, uart.fifoEn = false;
    uart.txFifoLevel = 7, uart.rxFifoLevel = 9, uart.enableRxIRQ = uart.enableTxIRQ = true, uart.rxEn = true;
    uart.misc[CUart::kBreak] = uart.misc[CUart::kFrameError] = true;
    uart.useRts = true;
    // At 3 MHz the block shows integer 1 and fraction 40, the fract64 of the 3 MHz table row.
    std::string block = uart.RegisterBlock(3000000);
    EXPECT_NE(block.find("IntBaudDivisor = 1;\n"), std::string::npos);
    EXPECT_NE(block.find("FractBaudDivisor = 40;\n"), std::string::npos);
    EXPECT_NE(block.find("( ((UART_PARITY_ODD_PARITY >> 2) & 1)"), std::string::npos);
    EXPECT_NE(block.find("(   1      << bsUART_WORD_LENGTH  )"), std::string::npos);
    EXPECT_NE(block.find("(   0      << bsUART_FIFO_ENABLE  )"), std::string::npos);
    EXPECT_NE(block.find("(   1      << bsUART_TWO_STOP_BITS)"), std::string::npos);
    EXPECT_NE(block.find("(7 << bsUART_TRANS_INT_LEVEL)\n                     | (9 << bsUART_RECV_INT_LEVEL);"),
              std::string::npos);
    // Each interrupt and enable bit in its own place (set ones among clear ones).
    EXPECT_NE(block.find("IntMask = ((uint32_t)1 << bsUART_RECEIVE_INTENAB)  |\n"
                         "                  ((uint32_t)1 << bsUART_TRANSMIT_INTENAB) |\n"
                         "                  ((uint32_t)0 << bsUART_TIMEOUT_INTENAB)  |\n"
                         "                  ((uint32_t)1 << bsUART_FRAME_INTENAB)    |\n"
                         "                  ((uint32_t)0 << bsUART_PARITY_INTENAB)   |\n"
                         "                  ((uint32_t)1 << bsUART_BREAK_INTENAB)    |\n"
                         "                  ((uint32_t)0 << bsUART_OVERRUN_INTENAB);\n"),
              std::string::npos)
        << block;
    EXPECT_NE(block.find("Control = ((uint32_t)1 << bsUART_RECEIVE_ENABLE) |\n"
                         "                  ((uint32_t)0 << bsUART_TRANSMIT_ENABLE)|\n"
                         "                  ((uint32_t)1 << bsUART_ENABLE)         |\n"
                         "                  ((uint32_t)0 << bsUART_CTS_ENA)        |\n"
                         "                  ((uint32_t)1 << bsUART_RTS_ENA);\n}\n"),
              std::string::npos)
        << block;
    // A baud rate of 0 still gives a block, with divisor 0.
    uart.baud = 0;
    // With baud 0 the divisor is all zeros, as in the table, yet the block is still written.
    EXPECT_NE(uart.RegisterBlock(3000000).find("IntBaudDivisor = 0;"), std::string::npos);
}

TEST_F(UartFixture, BaudChecks)
{
    Build(kAlderModel);
    uart.SetMaxClock(0);
    struct Case {
        int clk, baud;
        std::vector<std::string> errors, warnings;
    };
    // The 3 MHz error of 0.0016 is reported as 0.2% and only warns, while 0.0004 at 24 MHz passes.
    // A zero clock is out of range and a zero baud invalid, each an error.
    const Case cases[] = {
        {24000000, 115200, {}, {}},
        {3000000, 115200, {}, {"UART0: Band rate error seems high (0.2%)"}},
        {0, 115200, {"UART0: Baud rate is out of range"}, {}},
        {24000000, 0, {"UART0: Invalid baud rate"}, {}},
        {600000000, 115200, {"UART0: Band rate error is too high (850.4%)"}, {}},
    };
    for (const Case& c : cases) {
        osc.hz = c.clk;
        uart.baud = c.baud;
        // A recorder per case keeps each case's lines apart, as it collects only while it lives.
        RecordChecks checks;
        uart.Validate();
        EXPECT_EQ(checks.Errors(), c.errors) << c.clk << "/" << c.baud;
        EXPECT_EQ(checks.Warnings(), c.warnings) << c.clk << "/" << c.baud;
    }
}

TEST_F(UartFixture, PinErrorsComeBeforeTheBaudCheck)
{
    Build(kAlderModel);
    uart.txEn = uart.rxEn = uart.useRts = uart.useCts = true;
    uart.baud = 0;
    uart.dmaItems[0] = 3;
    uart.dmaEn[1] = true;
    uart.fifoEn = false;
    RecordChecks checks;
    // Errors come in a fixed order: DMA without FIFO first, then the Tx, Rx, RTS and CTS pins,
    // then the baud rate. One failing check does not stop the rest.
    EXPECT_FALSE(uart.DoValidate());
    EXPECT_EQ(checks.Errors(),
              (std::vector<std::string>{"UART0: DMA is used, but FIFO disabled", "UART0: Tx Pin is missing",
                                        "UART0: Rx Pin is missing", "UART0: RTS Pin is missing",
                                        "UART0: CTS Pin is missing", "UART0: Invalid baud rate"}));
    // With the clock disabled nothing is checked: no lines, and DoValidate returns true despite
    // the same faults.
    uart.enableClk = false;
    RecordChecks none;
    EXPECT_TRUE(uart.DoValidate());
    EXPECT_TRUE(none.sink.lines.empty());
}

TEST_F(UartFixture, AlderPinMuxAndClockOff)
{
    Build(kAlderModel);
    uart.txEn = true;
    // txEn without a pin writes no Tx pad line, but the register block still follows.
    std::string text = uart.GenSetupCode();  // no transmit pin: no transmit line
    EXPECT_EQ(text.find("IO_SOURCE_UART0_TXD"), std::string::npos);
    EXPECT_NE(text.find("APB_UART0->Control"), std::string::npos);

    uart.pinTx = 5, uart.rxEn = true, uart.pinRx = 6, uart.useCts = true, uart.pinCts = 7;
    uart.useRts = true, uart.pinRts = 8, uart.enableClk = false;
    // Outputs (Tx, RTS) route their UART source to the pad. Inputs (Rx, CTS) set the pad to
    // IO_SOURCE_GENERAL and then select it as the UART input. With enableClk false the register
    // block is left out.
    EXPECT_EQ(uart.GenSetupCode(),
              "PINCTRL_SetPadMux(5, IO_SOURCE_UART0_TXD);\n"
              "PINCTRL_SetPadMux(6, IO_SOURCE_GENERAL);\n"
              "PINCTRL_SelUartRxdIn(UART_PORT_0, 6);\n"
              "PINCTRL_SetPadMux(7, IO_SOURCE_GENERAL);\n"
              "PINCTRL_SelUartCtsIn(UART_PORT_0, 7);\n"
              "PINCTRL_SetPadMux(8, IO_SOURCE_UART0_RTS);\n");
}

TEST(Uart, RxFallbackOnlyForInstanceZero)
{
    auto pins = make_pin_table();
    // UART1 with empty pad lists leaves ResetAll with its clock off and generates nothing, not
    // even the Rx input line UART0 writes.
    CUart u1("UART1", &base_pin_code_gen, {}, {}, {}, {}, nullptr, nullptr);
    TestChip tc(kAlderModel, {&u1});
    tc.chip->ResetAll();
    EXPECT_FALSE(u1.enableClk);
    EXPECT_EQ(u1.GenSetupCode(), "");
}

struct PinMuxUart : CUart {
    using CUart::CUart;
    void GenPinMux(std::string& out) override { out += "FAMILY PINMUX\n"; }
};

TEST(Uart, FamilyChoosesThePinMux)
{
    PinMuxUart u("UART1", &base_pin_code_gen, {}, {}, {}, {}, nullptr, nullptr);
    // Alder uses the base pin mux and Birch and Cedar the overridden GenPinMux; model 15 yields
    // only // WIP and no callback line.
    const std::pair<int, const char*> cases[] = {
        {kAlderModel, ""}, {kBirchModel, "FAMILY PINMUX\n"}, {kCedarModel, "FAMILY PINMUX\n"}, {15, "// WIP"}};
    for (const auto& [model, text] : cases) {
        TestChip tc(model, {&u});
        tc.chip->ResetAll();
        u.configIsr = true;
        u.irqCallbackId = "CB";
        std::string expected = text;
        // The default ISR name follows the instance, uart1_isr here.
        if (model != 15) expected += "platform_set_irq_callback(CB, (f_platform_irq_cb)uart1_isr, NULL);\n";
        EXPECT_EQ(u.GenSetupCode(), expected) << model;
    }
}

TEST_F(UartFixture, DmaLineAndItems)
{
    uart.dmaItems[0] = 0, uart.dmaItems[1] = 16;
    Build(kBirchModel);
    uart.dmaEn[0] = true, uart.dmaOnError = true;
    std::string text = uart.GenSetupCode();
    // DmaCon follows the register block after a blank line. Its bits are dmaEn[0], dmaEn[1] and
    // dmaOnError, here 1, 0 and 1.
    EXPECT_NE(text.find("}\n\nAPB_UART0->DmaCon = (1 << 0) | (0 << 1) | (1 << 2);\n"), std::string::npos);
    std::set<int> items;
    // Only enabled channels add their item numbers, and items is a set, so a second call after
    // enabling channel 1 keeps 0 once and adds 16.
    uart.CollectDmaItems(items);
    EXPECT_EQ(items, std::set<int>{0});
    uart.dmaEn[1] = true;
    uart.CollectDmaItems(items);
    EXPECT_EQ(items, (std::set<int>{0, 16}));
}

TEST_F(UartFixture, PinUses)
{
    Build(kBirchModel);
    uart.txEn = true, uart.pinTx = 0;
    uart.rxEn = true, uart.pinRx = 1;
    uart.useRts = true, uart.pinRts = 99;  // no such pad
    uart.useCts = false, uart.pinCts = 3;  // not in use
    uart.enableClk = false;                // does not matter
    PinUseMap uses;
    // Uses are keyed by table pin: pad 0 is pin 2 and pad 1 is pin 3. RTS points past the pad list
    // and CTS is unused, so only two pins appear; a disabled clock does not hide them.
    uart.CollectPins(uses);
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[2][0].label, "UART0.Tx");
    EXPECT_EQ(uses[2][0].direction, kUseOutput);
    EXPECT_EQ(uses[3][0].label, "UART0.Rx");
    EXPECT_EQ(uses[3][0].direction, kUseInput);
}

TEST_F(UartFixture, SaveLoadSave)
{
    Build(kBirchModel);
    // Defaults as saved: pins -1, 115200 baud, wlen 3, both FIFO levels 1, and no dmaEn pairs
    // before dmaItems are set.
    EXPECT_EQ(uart.Save(),
              "configIsr=0,isrName=uart0_isr,isrParam=NULL,enableClk=1,pinRx=-1,pinTx=-1,pinCts=-1,pinRts=-1,"
              "baud=115200,wlen=3,parity=0,fifoEn=1,rxEn=0,txEn=0,stopBits=0,useCts=0,useRts=0,enableRxIRQ=0,"
              "enableTxIRQ=0,txFifoLevel=1,rxFifoLevel=1,misc=AAAAAAA.,");
    uart.dmaItems[0] = 0, uart.dmaItems[1] = 16;
    uart.pinRx = 4, uart.pinTx = 5, uart.pinCts = 6, uart.pinRts = 7, uart.baud = 921600, uart.wlen = 2;
    uart.parity = 4, uart.fifoEn = false, uart.rxEn = uart.txEn = true, uart.stopBits = 1;
    uart.useCts = uart.useRts = uart.enableRxIRQ = uart.enableTxIRQ = true;
    uart.txFifoLevel = 31, uart.rxFifoLevel = 0, uart.configIsr = true;
    uart.misc[0] = uart.misc[2] = uart.misc[4] = true;
    uart.dmaEn[1] = uart.dmaOnError = true;
    std::string text = tc->chip->Save();
    EXPECT_NE(text.find("misc=AQABAAE.,dmaEn[0]=0,dmaEn[1]=1,dmaOnError=1,\n"), std::string::npos);
    tc->chip->ResetAll();
    // The pins are set to -1 by hand, so the second Save can only show them if Load restored them.
    uart.pinRx = uart.pinTx = uart.pinCts = uart.pinRts = -1;
    // The saved text is one line, and Load takes it without its newline.
    tc->chip->Load(text.substr(0, text.find('\n')));
    EXPECT_EQ(tc->chip->Save(), text);

    // A short "misc" sets the bytes it gives.
    EXPECT_TRUE(uart.Load("misc", "AA.."));
    EXPECT_FALSE(uart.misc[0]);
    EXPECT_TRUE(uart.misc[2]);
    // The flag bytes are kept as the design holds them; the code writes each
    // set flag as 1, so a 2 enables its own interrupt and no other.
    uart.Load("misc", "AgAAAAA.");
    EXPECT_NE(uart.Save().find("misc=AgAAAAA.,"), std::string::npos);
    const std::string block = uart.RegisterBlock(24000000);
    EXPECT_NE(block.find("((uint32_t)1 << bsUART_TIMEOUT_INTENAB)"), std::string::npos) << block;
    EXPECT_NE(block.find("((uint32_t)0 << bsUART_FRAME_INTENAB)"), std::string::npos) << block;
    // Without DMA requests the DMA pairs are neither written nor read.
    uart.dmaItems[0] = -1;
    uart.Load("dmaEn[0]", "1");
    EXPECT_FALSE(uart.dmaEn[0]);
    EXPECT_EQ(uart.Save().find("dmaEn"), std::string::npos);
}

TEST_F(UartFixture, InterruptTest)
{
    Build(kBirchModel);
    // Transmit interrupts count only with the transmitter on and the receive timeout only with the
    // receiver on, while overrun counts with both off.
    EXPECT_FALSE(uart.InterruptEnabled());
    uart.enableTxIRQ = true;
    EXPECT_FALSE(uart.InterruptEnabled());  // transmitter off
    uart.txEn = true;
    EXPECT_TRUE(uart.InterruptEnabled());
    uart.txEn = false;
    uart.misc[CUart::kRxTimeout] = true;
    EXPECT_FALSE(uart.InterruptEnabled());
    uart.rxEn = true;
    EXPECT_TRUE(uart.InterruptEnabled());
    uart.rxEn = false;
    uart.misc[CUart::kOverrun] = true;
    EXPECT_TRUE(uart.InterruptEnabled());
}

TEST(Uart, ParityIdentifiers)
{
    // Codes outside the known ones, like 9, fall back to UART_PARITY_NOT_CHECK, which the fresh
    // UART's code also uses for parity 0.
    EXPECT_STREQ(uart_parity_identifier(1), "UART_PARITY_EVEN_PARITY");
    EXPECT_STREQ(uart_parity_identifier(3), "UART_PARITY_FIX_ONE");
    EXPECT_STREQ(uart_parity_identifier(4), "UART_PARITY_FIX_ZERO");
    EXPECT_STREQ(uart_parity_identifier(9), "UART_PARITY_NOT_CHECK");
}
