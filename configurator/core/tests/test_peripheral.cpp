/*
 * Checks what every CSimplePeripheral shares: defaults derived from its name, the saved text and
 * the rules Load applies, and the interrupt callback line. It also covers overclock warnings
 * through a bound clock gate, reset, pin-use recording and how a TestChip binds gates and
 * peripherals by name. RecordChecks captures what Validate reports so tests can compare the
 * messages.
 */
#include <gtest/gtest.h>

#include "clock_nodes.h"
#include "peripheral.h"
#include "pin_code_gen.h"
#include "test_support.h"

TEST(Peripheral, ConstructionDefaults)
{
    CSimplePeripheral uart("UART0", &base_pin_code_gen, "SYSCTRL_ITEM_APB_UART0", "PLATFORM_CB_IRQ_UART0");
    // The routine name is the lower-cased name plus _isr, with dashes turned into underscores. The
    // instance is the trailing number, or 0 when there is none, as R-TIMER12 and Misc show below.
    EXPECT_STREQ(uart.isrName, "uart0_isr");
    EXPECT_STREQ(uart.isrParam, "NULL");
    EXPECT_EQ(uart.instance, 0);
    EXPECT_EQ(uart.editorTitle, "Properties - UART0");
    EXPECT_EQ(uart.maxClock, 48000000);
    EXPECT_EQ(uart.dmaItem, -1);
    EXPECT_EQ(uart.clockGateItem, "SYSCTRL_ITEM_APB_UART0");

    CSimplePeripheral dashed("R-TIMER12", &base_pin_code_gen, nullptr, nullptr);
    EXPECT_STREQ(dashed.isrName, "r_timer12_isr");
    EXPECT_EQ(dashed.instance, 12);
    EXPECT_EQ(dashed.irqCallbackId, "");
    CSimplePeripheral misc("Misc", &base_pin_code_gen, nullptr, nullptr);
    EXPECT_EQ(misc.instance, 0);
}

TEST(Peripheral, DmaPairOnlyWithADmaItem)
{
    CSimplePeripheral p("EFUSE", &base_pin_code_gen, nullptr, nullptr);
    // Without a DMA item the useDMA pair is neither saved nor loaded. Once dmaItem is 4 it is
    // saved and loaded, and CollectDmaItems reports that item.
    EXPECT_EQ(p.Save(), "configIsr=0,isrName=efuse_isr,isrParam=NULL,enableClk=0,");
    p.Load("useDMA", "1");
    EXPECT_FALSE(p.useDMA);
    p.dmaItem = 4;
    EXPECT_EQ(p.Save(), "configIsr=0,isrName=efuse_isr,isrParam=NULL,enableClk=0,useDMA=0,");
    p.Load("useDMA", "1");
    EXPECT_TRUE(p.useDMA);
    std::set<int> items;
    p.CollectDmaItems(items);
    EXPECT_EQ(items, std::set<int>{4});
}

TEST(Peripheral, LoadRules)
{
    CSimplePeripheral p("UART0", &base_pin_code_gen, nullptr, nullptr);
    // A switch is 0 or 1; other values are not read and the field keeps
    // its value.
    p.configIsr = true;
    // Load returns false and leaves the field as it was for any value other than 0 or 1, and for a
    // key whose case differs.
    EXPECT_FALSE(p.Load("configIsr", "abc"));
    EXPECT_TRUE(p.configIsr);
    EXPECT_FALSE(p.Load("enableClk", "2"));
    EXPECT_FALSE(p.enableClk);
    EXPECT_TRUE(p.Load("enableClk", "1"));
    EXPECT_FALSE(p.Load("EnableClk", "0"));
    EXPECT_TRUE(p.enableClk);
    // A routine text of 199 characters is read; one longer is not cut.
    EXPECT_TRUE(p.Load("isrName", std::string(199, 'n')));
    EXPECT_EQ(strlen(p.isrName), 199u);
    EXPECT_FALSE(p.Load("isrName", std::string(200, 'm')));
    EXPECT_EQ(p.isrName[0], 'n');
}

TEST(Peripheral, RoutineTextsStayReadable)
{
    CSimplePeripheral p("UART0", &base_pin_code_gen, nullptr, "PLATFORM_CB_IRQ_UART0");
    TestChip tc(kBirchModel, {&p});
    // A comma, equals sign or line break typed in a parameter would cut its
    // pair or its line: it is dropped.
    p.SetIsrParam("a,b=c\r\nd");
    EXPECT_STREQ(p.isrParam, "abcd");
    strcpy(p.isrName, "my,isr");  // even when set behind our back
    p.configIsr = true;
    std::string text = tc.chip->Save();
    EXPECT_EQ(text, "UART0=configIsr=1,isrName=myisr,isrParam=abcd,enableClk=0,\n");
    tc.chip->ResetAll();
    tc.chip->Load(text.substr(0, text.size() - 1));
    EXPECT_EQ(tc.chip->Save(), text);
}

TEST(Peripheral, InterruptCallbackLine)
{
    CSimplePeripheral none("EFUSE", &base_pin_code_gen, nullptr, nullptr);
    none.configIsr = true;
    // Without an IRQ callback id no line is generated, even with configIsr on.
    EXPECT_EQ(none.GenSetupCode(), "");
    CSimplePeripheral i2c("I2C0", &base_pin_code_gen, nullptr, "PLATFORM_CB_IRQ_I2C0");
    EXPECT_EQ(i2c.GenSetupCode(), "");
    i2c.configIsr = true;
    EXPECT_EQ(i2c.GenSetupCode(), "platform_set_irq_callback(PLATFORM_CB_IRQ_I2C0, (f_platform_irq_cb)i2c0_isr, NULL);\n");
}

TEST(Peripheral, OverclockWarning)
{
    CClockSource osc("OSC", 64000000, 0, 0);
    CClockGate gate("UART0", &osc, 1, 0);
    CSimplePeripheral p("UART0", &base_pin_code_gen, nullptr, nullptr);
    TestChip tc(kBirchModel, {&p}, {&osc, &gate});
    p.enableClk = true;
    {
        RecordChecks checks;
        p.Validate();
        // The 64 MHz source through a gate dividing by 1 exceeds the default 48 MHz limit. That
        // gives one warning, also counted on the chip.
        EXPECT_EQ(checks.Warnings(),
                  std::vector<std::string>{"UART0: Overclocking: clock (64.000MHz) exceeds maximum (48.000MHz)"});
        EXPECT_EQ(tc.chip->warningCount, 1);
    }
    // A limit equal to the clock gives no warning and one hertz less gives one, while 0 or -1
    // turns the check off.
    const std::pair<int, size_t> limits[] = {{64000000, 0}, {63999999, 1}, {0, 0}, {-1, 0}};
    for (const auto& [limit, count] : limits) {
        RecordChecks checks;
        p.SetMaxClock(limit);
        p.Validate();
        EXPECT_EQ(checks.Warnings().size(), count) << limit;
    }
    // With the clock disabled, even a limit of 1 produces no line at all.
    p.enableClk = false;
    p.SetMaxClock(1);
    RecordChecks checks;
    p.Validate();
    EXPECT_TRUE(checks.sink.lines.empty());
}

TEST(Peripheral, NoGateMeansNoClock)
{
    CSimplePeripheral p("EFUSE", &base_pin_code_gen, nullptr, nullptr);
    TestChip tc(kBirchModel, {&p});
    p.enableClk = true;
    // No gate is bound, so GetClock is 0 and Validate reports nothing.
    EXPECT_EQ(p.GetClock(), 0);
    RecordChecks checks;
    EXPECT_TRUE(p.Validate());
    EXPECT_TRUE(checks.sink.lines.empty());
}

TEST(Peripheral, ResetKeepsLimitsAndClearsFlags)
{
    CSimplePeripheral p("UART1", &base_pin_code_gen, nullptr, nullptr);
    p.dmaItem = 2;
    p.SetMaxClock(112000000);
    p.configIsr = p.enableClk = p.useDMA = true;
    p.SetIsrName("custom");
    // Reset clears the three switches and restores the default routine name, but keeps dmaItem and
    // maxClock.
    p.Reset();
    EXPECT_FALSE(p.configIsr || p.enableClk || p.useDMA);
    EXPECT_STREQ(p.isrName, "uart1_isr");
    EXPECT_EQ(p.dmaItem, 2);
    EXPECT_EQ(p.maxClock, 112000000);
}

TEST(Peripheral, PinUsesOnlyWithinThePinList)
{
    CSimplePeripheral p("GPIO0", &base_pin_code_gen, nullptr, nullptr);
    TestChip tc(kBirchModel, {&p});
    PinUseMap uses;
    // Uses of one pin accumulate in call order. Pins 32 and -1 are outside the chip's pin list and
    // add nothing.
    p.AddPinUse(uses, 5, "GPIO3", kUseInput);
    p.AddPinUse(uses, 5, "UART0.Rx", kUseInput);
    p.AddPinUse(uses, 32, "X", kUseInput);
    p.AddPinUse(uses, -1, "X", kUseInput);
    ASSERT_EQ(uses.size(), 1u);
    ASSERT_EQ(uses[5].size(), 2u);
    EXPECT_EQ(uses[5][1].label, "UART0.Rx");
}

TEST(Peripheral, ChipBindsGatesAndPeripherals)
{
    CClockSource osc("OSC", 1, 0, 0);
    CClockGate g0("UART0", &osc, 0, 0), lonely("NOPE", &osc, 0, 0);
    CSimplePeripheral p("UART0", &base_pin_code_gen, nullptr, nullptr);
    auto first = std::make_unique<TestChip>(kBirchModel, std::vector<CPeripheral*>{&p},
                                            std::vector<ClockBlock*>{&osc, &g0, &lonely});
    EXPECT_EQ(p.chip, first->chip.get());
    EXPECT_EQ(lonely.peripheral, nullptr);
    // A second chip rebinds the peripheral and gate to itself. A gate with no matching peripheral
    // keeps a null peripheral, and FindPeripheral matches names case-sensitively.
    TestChip second(kBirchModel + 1, {&p}, {&osc, &g0, &lonely});
    EXPECT_EQ(p.chip, second.chip.get());
    EXPECT_EQ(g0.chip, second.chip.get());
    EXPECT_EQ(g0.peripheral, &p);
    EXPECT_EQ(p.clockGate, &g0);
    EXPECT_EQ(second.chip->FindPeripheral("UART0"), &p);
    EXPECT_EQ(second.chip->FindPeripheral("uart0"), nullptr);
}
