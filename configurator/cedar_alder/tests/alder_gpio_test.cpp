// The GPIO: pin records in the design, the set-up lines by direction and
// trigger, pin uses and the box's count.
#include "alder_fixture.h"
#include "alder_gpio.h"
#include "alder_pin_tables.h"

using namespace Alder;

static const char* const kIsr = "platform_set_irq_callback(PLATFORM_CB_IRQ_GPIO, (f_platform_irq_cb)gpio_isr, NULL);\n";

TEST(AlderGpio, SetupLinesByDirection)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& gpio = periph<CGPIO>(*chip, "GPIO");
    // Records 0, 1, 2 and 4 are IO0, IO1, IO2 and IO6 on the 32-pin package.
    chip->Load("GPIO=configIsr=1,0=1|0|0|1,1=1|1|1|3,2=1|3|1|2,4=1|2|0|6,");
    const std::string pads = "PINCTRL_SetGeneralPadMode(0, IO_MODE_GPIO, 0, 0);\n"
                             "PINCTRL_SetGeneralPadMode(1, IO_MODE_GPIO, 0, 0);\n"
                             "PINCTRL_SetGeneralPadMode(2, IO_MODE_GPIO, 0, 0);\n"
                             "PINCTRL_SetGeneralPadMode(6, IO_MODE_GPIO, 0, 0);\n";
    EXPECT_EQ(gpio.GenSetupCode(), pads + kIsr);  // gated: pad lines and the registration
    gpio.enableClk = true;
    EXPECT_EQ(gpio.GenSetupCode(),
              pads +
                  "GIO_SetDirection((GIO_Index_t)0, (GIO_Direction_t)0);\n"
                  "GIO_ConfigIntSource((GIO_Index_t)0, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE, GIO_INT_EDGE);\n"
                  "GIO_SetDirection((GIO_Index_t)1, (GIO_Direction_t)1);\n"
                  "GIO_WriteValue((GIO_Index_t)1, 1);\n"
                  "GIO_SetDirection((GIO_Index_t)2, (GIO_Direction_t)3);\n"
                  "GIO_SetDirection((GIO_Index_t)6, (GIO_Direction_t)2);\n"
                  "GIO_ConfigIntSource((GIO_Index_t)6, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE | "
                  "GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_LOGIC);\n"
                  "GIO_WriteValue((GIO_Index_t)6, 0);\n" +
                  kIsr);
    EXPECT_EQ(gpio.UsedCount(), 4u);
    check_design(*chip);
    const std::pair<int, int> uses[] = {{0, kUseInput}, {1, kUseOutput}, {2, kUseBoth}, {6, kUseBoth}};
    for (const auto& [io, direction] : uses) {
        const PinUse& u = chip->pinUses.at(chip->PinIndexOfIo(io)).back();
        EXPECT_EQ(u.label, "GPIO" + std::to_string(io));
        EXPECT_EQ(u.direction, direction);
    }
}

TEST(AlderGpio, InterruptTriggers)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderM);
    auto& gpio = periph<CGPIO>(*chip, "GPIO");
    gpio.enableClk = true;
    GpioPin& g = gpio.pins[3];  // IO3
    g.used = true;
    const std::pair<int, const char*> rows[] = {
        {0, ""},
        {3, "GIO_ConfigIntSource((GIO_Index_t)3, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE | "
            "GIO_INT_EN_LOGIC_LOW_OR_FALLING_EDGE, GIO_INT_EDGE);\n"},
        {4, "GIO_ConfigIntSource((GIO_Index_t)3, GIO_INT_EN_LOGIC_HIGH_OR_RISING_EDGE, GIO_INT_LOGIC);\n"},
        {7, ""},  // loaded past the triggers
    };
    for (const auto& [irq, line] : rows) {
        g.irq = irq;
        EXPECT_EQ(gpio.GenSetupCode(), std::string("PINCTRL_SetGeneralPadMode(3, IO_MODE_GPIO, 0, 0);\n"
                                                   "GIO_SetDirection((GIO_Index_t)3, (GIO_Direction_t)0);\n") +
                                           line)
            << irq;
    }
    // An output keeps no trigger of an earlier input setting.
    g.direction = kGpioOutput;
    g.irq = 1;
    EXPECT_FALSE(contains(gpio.GenSetupCode(), "GIO_ConfigIntSource"));
}

TEST(AlderGpio, LoadingPinRecords)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& gpio = periph<CGPIO>(*chip, "GPIO");
    GpioPin& g = gpio.pins[5];
    EXPECT_TRUE(chip->Load("GPIO=5=t|1|1|0,"));  // 't' is true
    EXPECT_TRUE(g.used);
    EXPECT_EQ(g.direction, kGpioOutput);
    EXPECT_EQ(g.value, 1);
    // Four values, each in its range, or the pin is left as it was.
    for (const char* bad :
         {"GPIO=5=x|1|1|0,", "GPIO=5=1|2|0,", "GPIO=5=1|4|0|0,", "GPIO=5=1|1|2|0,", "GPIO=5=1|1|1|7,"}) {
        EXPECT_FALSE(chip->Load(bad)) << bad;
        EXPECT_TRUE(g.used) << bad;
        EXPECT_EQ(g.irq, 0) << bad;
    }
    // An empty first value is no value: the pin stays used; 0 in another
    // form of a whole number is read.
    EXPECT_FALSE(chip->Load("GPIO=5=|2|0|1,"));
    EXPECT_TRUE(g.used);
    EXPECT_EQ(g.irq, 0);
    EXPECT_TRUE(chip->Load("GPIO=5=0x0|2|0|1,"));
    EXPECT_FALSE(g.used);
    EXPECT_EQ(g.irq, 1);
    // Keys without a digit or past the records are the shared settings.
    chip->Load("GPIO=13=1|1|1|1,enableClk=1,");
    EXPECT_TRUE(gpio.enableClk);
    EXPECT_EQ(gpio.UsedCount(), 0u);
    gpio.Reset();
    EXPECT_EQ(g.irq, 0);
    EXPECT_EQ(g.pin->io, 7);
}
