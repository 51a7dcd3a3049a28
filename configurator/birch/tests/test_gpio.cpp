/*
 * Tests the Birch GPIO banks together with the Misc pad control: pin class flags, saving and
 * loading design lines, setup and sleep code, pin-use maps and the checks run by Validate. The
 * fixture builds a 44-pin table, two banks of 21 pins and a Misc block into one chip. It resets
 * the low-power settings the banks share and points the global pinctrl image at Misc's working
 * copy. Because those settings are static, each fixture test starts from SetUp's values, and the
 * stand-alone test puts back the flag it changes.
 */
#include "design_values.h"
#include <gtest/gtest.h>

#include "birch_gpio.h"
#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "package.h"
#include "test_support.h"
#include "text_util.h"

using namespace Birch;

// The Birch family's shared low-power settings.
static GpioLowPower& lp = CGPIO::birchLowPower;

// GPIO0 on IO0-IO20, GPIO1 on IO21-IO41 and Misc on all of them; IOn sits on
// package pin n + 2.
struct BirchGpio : ::testing::Test {
    void SetUp() override
    {
        // lp is static, so values left by an earlier test are cleared before each one.
        lp.deeperWakeupLevel = 0;
        lp.retentionTypeA = lp.retentionTypeB = lp.highZTypeB = false;
        chip->ResetAll();
        misc.ResetWorkImage();
        birch_pinctrl_image = &misc.pinctrlWorkImage;
    }
    // The global points into misc, a member of this fixture, so it is nulled before misc goes
    // away.
    void TearDown() override { birch_pinctrl_image = nullptr; }
    // Banks index their pins from 0, so the IO number is offset by the bank's first IO: Pin(gpio1,
    // 23) is pins[2].
    GpioPinConfig& Pin(CGPIO& g, int io) { return g.pins[io - g.pins[0].pin->io]; }
    // irq defaults to 0. A negative wakeupMode leaves deep-sleep wake-up as it was.
    void Use(CGPIO& g, int io, int direction, int irq = 0, int wakeupMode = -1)
    {
        GpioPinConfig& p = Pin(g, io);
        p.used = true, p.direction = direction, p.irqMode = irq;
        if (wakeupMode >= 0) p.deepSleepWakeup = true, p.wakeupMode = wakeupMode;
    }

    // Members are initialised in declaration order, so table, pads and the banks exist before list
    // and chip are built from them.
    std::vector<PinDef> table = make_pin_table(44);
    std::vector<PinDef*> pads = io_pads(table);
    CGPIO gpio0{"GPIO0", pins_in_io_range(pads, 0), "SYSCTRL_ITEM_APB_GPIO0", "PLATFORM_CB_IRQ_GPIO0"};
    CGPIO gpio1{"GPIO1", pins_in_io_range(pads, 21), "SYSCTRL_ITEM_APB_GPIO1", "PLATFORM_CB_IRQ_GPIO1"};
    CIoControl misc{pads};
    std::vector<CPeripheral*> list = {&gpio0, &gpio1, &misc};
    std::vector<ClockBlock*> noBlocks;
    // The chip gets the three peripherals in list and no clock blocks.
    std::unique_ptr<CChip> chip = std::make_unique<CChip>(8, QFN48, table.data(), list.data(), 3, noBlocks.data(), 0,
                                                          (int)table.size());
    // checks gathers the warnings and errors reported during each test.
    RecordChecks checks;
};

TEST_F(BirchGpio, PinClasses)
{
    ASSERT_EQ(gpio0.pins.size(), 21u);
    ASSERT_EQ(gpio1.pins.size(), 21u);
    EXPECT_EQ(Pin(gpio0, 5).typeName, "Type-A");
    EXPECT_TRUE(Pin(gpio0, 5).wakeupCapable);
    // The class flags are the three sets as they are: IO5 is in the Type-B set too.
    EXPECT_TRUE(Pin(gpio0, 5).typeA);
    EXPECT_TRUE(Pin(gpio0, 5).typeB);
    EXPECT_FALSE(Pin(gpio0, 18).typeB);
    // IO4's class is named with its wake-up ability. IO5 is flagged both Type-A and Type-B but is
    // named Type-A.
    EXPECT_EQ(Pin(gpio0, 4).typeName, "Type-B + Wake-up");
    EXPECT_EQ(Pin(gpio0, 18).typeName, "Type-C");
    EXPECT_EQ(Pin(gpio1, 23).typeName, "Type-A");
    EXPECT_EQ(Pin(gpio1, 26).typeName, "Type-C");
    EXPECT_EQ(Pin(gpio1, 38).typeName, "Type-B");
    EXPECT_EQ(Pin(gpio1, 37).typeName, "Type-A");
    EXPECT_TRUE(gpio0.hasTypeA);
    // A bank built from two pads, none of them Type-A, clears hasTypeA; it has no clock item or
    // IRQ names.
    CGPIO noTypeA("GPIO0", {pads[1], pads[2]}, nullptr, nullptr);
    EXPECT_FALSE(noTypeA.hasTypeA);
}

TEST_F(BirchGpio, SaveAndLoad)
{
    std::string pins0;
    // Each of the 21 pins saves as its index followed by six zeros, and every entry ends with a
    // comma.
    for (int i = 0; i < 21; i++) pins0 += str_format("%d=0|0|0|0|0|0,", i);
    EXPECT_EQ(gpio0.Save(), "configIsr=0,isrName=gpio0_isr,isrParam=NULL,enableClk=0,asDeeperWakeupSource=0,"
                            "deeperWakeupLevel=0,retentionTypeA=0,retentionTypeB=0,highZTypeB=0," +
                                pins0);
    // The shared retention settings appear only in GPIO0's line.
    EXPECT_EQ(gpio1.Save().find("retention"), std::string::npos);
    // A pin line holds used|direction|value|irqMode|deepSleepWakeup|wakeupMode. Here pin 2 becomes
    // used, output, with value 1.
    EXPECT_TRUE(gpio0.Load("2", "t|1|1|0|0|0"));  // 't' is true
    EXPECT_TRUE(gpio0.pins[2].used);
    EXPECT_EQ(gpio0.pins[2].direction, kGpioOutput);
    EXPECT_EQ(gpio0.pins[2].value, 1);
    // Only the pin's number alone is its key; a pin's six values are read
    // when each is in its form, and values past the sixth are dropped.
    EXPECT_FALSE(gpio0.Load("pin4", "1|0|0|0|0|0"));
    EXPECT_FALSE(gpio0.pins[4].used);
    // Refused lines are: three values, five values, direction 4, and no as the first value. Pin 3
    // stays unused after each.
    for (const char* bad : {"0|1|1", "1|1|0|0|0", "1|4|0|0|0|0", "no|1|0|0|0|0"})
        EXPECT_FALSE(gpio0.Load("3", bad)) << bad;
    EXPECT_FALSE(gpio0.pins[3].used);
    // A seventh value is dropped and the line is still taken.
    EXPECT_TRUE(gpio0.Load("3", "1|1|0|0|0|0|extra"));
    EXPECT_TRUE(gpio0.pins[3].used);
    gpio0.pins[3].used = false;
    // A pin that cannot wake the chip (IO18 is Type-C) takes its wake-up
    // values as the program writes them, 0; another value is refused and
    // the pin keeps all its values.
    EXPECT_TRUE(gpio0.Load("18", "1|0|0|2|false|0"));
    EXPECT_TRUE(gpio0.pins[18].used);
    EXPECT_EQ(gpio0.pins[18].irqMode, 2);
    // Each refusal leaves pin 18 as the accepted line set it: used, irqMode 2, wake-up off at mode
    // 0.
    for (const char* bad : {"0|0|0|1|1|3", "0|0|0|1|yes|0", "0|0|0|1|0|1", "1|0|0|2|1|5"}) {
        EXPECT_FALSE(gpio0.Load("18", bad)) << bad;
        EXPECT_TRUE(gpio0.pins[18].used) << bad;
        EXPECT_EQ(gpio0.pins[18].irqMode, 2) << bad;
        EXPECT_FALSE(gpio0.pins[18].deepSleepWakeup) << bad;
        EXPECT_EQ(gpio0.pins[18].wakeupMode, 0) << bad;
    }
    EXPECT_FALSE(gpio0.Load("18", "1|0|0|2|1|0"));
    // The refusal text names the item at fault, counting from 1.
    EXPECT_EQ(take_refusal(), "6 values joined by \"|\", item 5 taking 0, f or false (IO 18 cannot wake the chip)");
    EXPECT_FALSE(gpio0.Load("18", "1|0|0|2|0|4"));
    EXPECT_EQ(take_refusal(), "6 values joined by \"|\", item 6 taking 0 (IO 18 cannot wake the chip)");
    // IO17 can wake the chip, so a yes flag and wake-up mode 3 are kept.
    EXPECT_TRUE(gpio0.Load("17", "yes|0|0|2|1|3"));
    EXPECT_TRUE(gpio0.pins[17].deepSleepWakeup);
    EXPECT_EQ(gpio0.pins[17].wakeupMode, 3);
    // Keys out of range fall through to the common keys.
    EXPECT_FALSE(gpio0.Load("21", "1|1|1|1|1|1"));
    gpio0.Load("enableClk", "1");
    EXPECT_TRUE(gpio0.enableClk);
    // Shared settings: from GPIO0's line, "asDeeperWakeupSource" from either.
    gpio1.Load("retentionTypeA", "1");
    gpio1.Load("asDeeperWakeupSource", "1");
    EXPECT_FALSE(lp.retentionTypeA);
    EXPECT_TRUE(lp.asDeeperWakeupSource);
    gpio0.Load("retentionTypeA", "1");
    gpio0.Load("deeperWakeupLevel", "1");
    EXPECT_TRUE(lp.retentionTypeA);
    EXPECT_EQ(lp.deeperWakeupLevel, 1);
    // Reset clears pins and the DEEPER source, not the other shared settings.
    gpio0.Reset();
    EXPECT_FALSE(lp.asDeeperWakeupSource);
    EXPECT_TRUE(lp.retentionTypeA);
    EXPECT_FALSE(gpio0.pins[2].used);
}

TEST_F(BirchGpio, SetupAndSleepCode)
{
    lp.retentionTypeA = lp.retentionTypeB = lp.highZTypeB = true;
    Use(gpio0, 4, kGpioInput, 6);
    // Before enableClk and configIsr are set, IO4 yields only the commented pad mux and no GIO_
    // calls.
    EXPECT_EQ(gpio0.GenSetupCode(), "GIO_EnableRetentionGroupA(0);GIO_EnableRetentionGroupB(0);GIO_EnableHighZGroupB(0);"
                                    "// PINCTRL_SetPadMux(4, 0)\n");
    // GPIO1 has no used pin and does not emit the shared group calls.
    EXPECT_EQ(gpio1.GenSetupCode(), "");
    gpio0.enableClk = true;
    gpio0.configIsr = true;
    Use(gpio0, 5, kGpioInput, 3, 4);
    Use(gpio0, 6, kGpioBoth, 1);
    Pin(gpio0, 6).value = 1;
    Use(gpio0, 7, kGpioOutput, 2);
    Use(gpio0, 8, kGpioHighZ, 1, 0);
    Use(gpio0, 9, kGpioInput, 5, 0);
    Pin(gpio0, 9).wakeupMode = 2;
    // Directions map to input 0, output 1, both 2 and high-Z 3. Irq 6 gives both enables in level
    // mode, 3 both in edge mode, 1 rising edge and 5 falling level. IO7 (output) and IO8 (high-Z)
    // get no interrupt line, and IO6 and IO7 write their values. Wake-up mode 4 emits pull 0 and
    // mode 2 emits pull 2, while IO8 emits no wake-up line. The callback comes last.
    std::string code = gpio0.GenSetupCode();
    EXPECT_NE(code.find("GIO_SetDirection((GIO_Index_t)4, (GIO_Direction_t)0);\n"
                        "GIO_ConfigIntSource((GIO_Index_t)4, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE | "
                        "GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_LOGIC);\n"
                        "GIO_SetDirection((GIO_Index_t)5, (GIO_Direction_t)0);\n"
                        "GIO_ConfigIntSource((GIO_Index_t)5, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE | "
                        "GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_EDGE);\n"
                        "GIO_EnableDeepSleepWakeupSource((GIO_Index_t)5, 1, 1, (pinctrl_pull_mode_t)0);\n"
                        "GIO_SetDirection((GIO_Index_t)6, (GIO_Direction_t)2);\n"
                        "GIO_ConfigIntSource((GIO_Index_t)6, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE, GIO_INT_EDGE);\n"
                        "GIO_WriteValue((GIO_Index_t)6, 1);\n"
                        "GIO_SetDirection((GIO_Index_t)7, (GIO_Direction_t)1);\n"
                        "GIO_WriteValue((GIO_Index_t)7, 0);\n"
                        "GIO_SetDirection((GIO_Index_t)8, (GIO_Direction_t)3);\n"
                        "GIO_SetDirection((GIO_Index_t)9, (GIO_Direction_t)0);\n"
                        "GIO_ConfigIntSource((GIO_Index_t)9, GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_LOGIC);\n"
                        "GIO_EnableDeepSleepWakeupSource((GIO_Index_t)9, 1, 1, (pinctrl_pull_mode_t)2);\n"
                        "platform_set_irq_callback(PLATFORM_CB_IRQ_GPIO0, (f_platform_irq_cb)gpio0_isr, NULL);\n"),
              std::string::npos)
        << code;
    // Sleep code emits A retention, then B high-Z, then B retention.
    EXPECT_EQ(gpio0.GenSleepCode(), "GIO_EnableRetentionGroupA(1);\nGIO_EnableHighZGroupB(1);\n"
                                    "GIO_EnableRetentionGroupB(1);\n");
    lp.asDeeperWakeupSource = true, lp.deeperWakeupLevel = 1;
    // With the DEEPER source on, its group-A call carrying the level comes first.
    EXPECT_EQ(gpio0.GenSleepCode().rfind("GIO_EnableDeeperSleepWakeupSourceGroupA(1, 1);\n", 0), 0u);
    EXPECT_EQ(gpio1.GenSleepCode(), "");
}

TEST_F(BirchGpio, PinUses)
{
    Use(gpio0, 3, kGpioInput);
    Use(gpio1, 22, kGpioHighZ);
    PinUseMap uses;
    gpio0.CollectPins(uses);
    gpio1.CollectPins(uses);
    ASSERT_EQ(uses.size(), 2u);
    // Uses are keyed by package pin: IO3 on pin 5 and IO22 on pin 24. A high-Z pin is recorded as
    // both directions.
    EXPECT_EQ(uses[5][0].label, "GPIO3");
    EXPECT_EQ(uses[5][0].direction, kUseInput);
    EXPECT_EQ(uses[24][0].label, "GPIO22");
    EXPECT_EQ(uses[24][0].direction, kUseBoth);
}

TEST_F(BirchGpio, DirectionWarnings)
{
    gpio0.enableClk = true;
    // IO2 draws two warnings, while IO3, an output with the same irq mode, draws none. Warnings
    // alone leave Validate true.
    Use(gpio0, 2, kGpioBoth, 6);
    Use(gpio0, 3, kGpioOutput, 6);
    EXPECT_TRUE(gpio0.Validate());
    EXPECT_EQ(checks.Warnings(), (std::vector<std::string>{"GPIO0: IO 2 is set to Bi-direction, which is not recommended",
                                                           "GPIO0: IO 2 is always triggering IRQ, which is not "
                                                           "recommended"}));
}

TEST_F(BirchGpio, WakeupPullChecks)
{
    gpio0.enableClk = gpio1.enableClk = true;
    // Any-edge wake-up wants no pull; IO2 is pulled up after reset.
    Use(gpio0, 2, kGpioInput, 0, 4);
    // Falling edge wants a pull-up or none: IO16 is pulled down.
    Use(gpio0, 16, kGpioInput, 0, 3);
    // High level: pulled down or not at all; IO7 has no pull.
    Use(gpio0, 7, kGpioInput, 0, 1);
    // The errors name Misc even though gpio0 is validated. IO7, unpulled with a high-level
    // wake-up, passes.
    EXPECT_FALSE(gpio0.Validate());
    EXPECT_EQ(checks.Errors(), (std::vector<std::string>{
                                   "Misc: wake-up source IO 2 should not be pulled in PinCtrl",
                                   "Misc: wake-up source IO 16 should be pulled UP or not pulled in PinCtrl",
                               }));
    EXPECT_TRUE(checks.Warnings().empty());
}

TEST_F(BirchGpio, DeeperSleepChecksAcrossBothBanks)
{
    gpio0.enableClk = gpio1.enableClk = true;
    lp.asDeeperWakeupSource = true;
    lp.highZTypeB = true;
    // Type-A inputs on both banks with level 0: pulled up or an error.
    Use(gpio0, 5, kGpioInput);
    // IO21 in GPIO1 wakes on high level (mode 1) while the DEEPER level is 0. gpio0's Validate
    // reports it along with its own bank.
    Use(gpio1, 21, kGpioInput, 0, 1);
    // Pull 1 is a pull-up, as IO2's reset pull shows, so IO5 meets level 0 and only IO21 is
    // reported.
    misc.padSettings[5].pull = 1;
    EXPECT_FALSE(gpio0.Validate());
    EXPECT_EQ(checks.Errors(),
              (std::vector<std::string>{"Misc: wake-up source IO 21 should be pulled UP",
                                        "GPIO1: wake-up source IO 21 trigger mode for DEEP & DEEPER conflicts"}));
    // Type-A retention is off from SetUp, hence the two retention warnings. High-Z for Type-B is
    // on with no Type-B output pin.
    EXPECT_EQ(checks.Warnings(),
              (std::vector<std::string>{"Misc: Type-A IO should be retained for DEEPER SLEEP waking up",
                                        "Misc: Type-A IO should be retained for DEEP SLEEP waking up",
                                        "Misc: Type-B High-Z enabled,\nbut no Type-B IO is configured to OUTPUT"}));
    // The recorded lines are cleared so the second half is checked on its own.
    checks.sink.lines.clear();
    // No Type-A input at all.
    gpio0.Reset();
    gpio1.Reset();
    // These are set after the resets because Reset clears asDeeperWakeupSource.
    lp.asDeeperWakeupSource = true, lp.retentionTypeA = true, lp.highZTypeB = false;
    gpio0.enableClk = true;
    EXPECT_TRUE(gpio0.Validate());
    // Only gpio0 has its clock on and no pin is used, so the DEEPER source has no Type-A input.
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"Misc: Type-A IO are enabled as wakeup source for DEEPER "
                                                          "sleep,\nbut no Type-A IO is configured to INPUT"});
}

TEST(BirchGpioAlone, WithoutMiscTheGroupChecksAreSkipped)
{
    std::vector<PinDef> table = make_pin_table(32);
    std::vector<PinDef*> pads = io_pads(table);
    CGPIO gpio("GPIO0", pads, nullptr, nullptr);
    // The chip holds only this bank, so no Misc block is present, and no pinctrl image is set.
    TestChip t(kBirchModel, {&gpio});
    gpio.Reset();
    gpio.enableClk = true;
    lp.asDeeperWakeupSource = true;
    gpio.pins[5].used = true;
    RecordChecks checks;
    EXPECT_TRUE(gpio.Validate());
    // Not even a warning is recorded.
    EXPECT_TRUE(checks.sink.lines.empty());
    // lp is shared static state and this test has no SetUp, so the flag is put back for the tests
    // that follow.
    lp.asDeeperWakeupSource = false;
}
