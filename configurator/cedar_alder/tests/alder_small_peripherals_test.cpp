// The antenna, ADC and RTC.
#include "alder_adc_rtc.h"
#include "alder_antenna.h"
#include "design_values.h"
#include "alder_fixture.h"
#include "alder_pin_tables.h"

using namespace Alder;

TEST(AlderAntenna, BitsOnAPackageWithoutSomePads)
{
    // The 40-pin package without IO18 and IO19: bits 6 and 7 have no pad.
    std::vector<PinDef*> pins = alder_pins(kPins40).antenna;
    pins[6] = pins[7] = nullptr;
    CAntenna ant(pins);
    EXPECT_EQ(ant.Save(), "bits=00000000");
    EXPECT_EQ(ant.GenSetupCode(), "");
    ant.SetAll(true);  // "Enable All"
    EXPECT_EQ(ant.Save(), "bits=11111100");
    EXPECT_EQ(ant.GenSetupCode(), "{\n    static const uint8_t ant_pins[] = {7,8,10,11,16,17,};\n"
                                  "    PINCTRL_EnableAntSelPins(sizeof(ant_pins) / sizeof(ant_pins[0]), ant_pins);\n}\n");
    // Up to eight bits "0" or "1", or the value is not read; a short value
    // changes only its bits; a "1" for a missing pad is no value the editor
    // gives: the value is refused and every bit stays; every other key is no
    // key of the antenna.
    for (const char* bad : {"", "111111000", "1111110x", "2", "00000011", "11111110", "0000000100"}) {
        EXPECT_FALSE(ant.Load("bits", bad)) << bad;
        EXPECT_EQ(ant.Save(), "bits=11111100") << bad;
    }
    EXPECT_EQ(take_refusal(), "1 to 8 bits, each \"0\" or \"1\", \"0\" for each bit without a pin (bit 6, 7)");
    EXPECT_TRUE(ant.Load("bits", "0101"));
    EXPECT_EQ(ant.Save(), "bits=01011100");
    EXPECT_TRUE(ant.Load("bits", "00000000"));
    EXPECT_EQ(ant.Save(), "bits=00000000");
    EXPECT_FALSE(ant.Load("enableClk", "1"));
    EXPECT_FALSE(ant.enableClk);
    EXPECT_TRUE(ant.Load("bits", "1"));
    TestChip tc(kAlderModel, {&ant});  // IO7 is package pin 9 of the test table
    check_design(*tc.chip);
    EXPECT_EQ(tc.chip->pinUses.at(9)[0].label, "Antenna.bit[0]");
    try {
        CAntenna bad(std::vector<PinDef*>(7));
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "CAntenna()");
    }
}

TEST(AlderAntenna, ModelsWithoutAntenna)
{
    for (int model : {kAlderP, kAlderQ}) EXPECT_EQ(alder_chip(model)->FindPeripheral("Antenna"), nullptr);
    std::unique_ptr<CChip> chip = alder_chip(kAlderN);
    EXPECT_FALSE(contains(chip->Save(), "Antenna=bits=00000000,"));
    EXPECT_TRUE(contains(chip->Save(), "\nAntenna=bits=00000000\n"));
    // No IO16 on the 32-pin package: bit 4 is never set, and a value that
    // sets it is not read.
    EXPECT_FALSE(chip->Load("Antenna=bits=11111111"));
    EXPECT_EQ(chip->FindPeripheral("Antenna")->Save(), "bits=00000000");
    EXPECT_TRUE(chip->Load("Antenna=bits=11110111"));
    EXPECT_EQ(chip->FindPeripheral("Antenna")->Save(), "bits=11110111");
}

TEST(AlderAdcRtc, AdcGeneratesNothing)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderL);
    CPeripheral& adc = *chip->FindPeripheral("ADC");
    chip->Load("ADC=configIsr=1,enableClk=1,");
    EXPECT_EQ(adc.Save(), "configIsr=1,isrName=adc_isr,isrParam=NULL,enableClk=1,");
    EXPECT_EQ(adc.GenSetupCode() + adc.GenSocInitCode() + adc.GenOnLleInitCode(), "");
}

TEST(AlderAdcRtc, RtcSwitchedOff)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    CPeripheral& rtc = *chip->FindPeripheral("RTC");
    EXPECT_TRUE(rtc.enableClk);
    EXPECT_FALSE(contains(chip->GenSocInit(), "RTC_EnableFreeRun"));
    chip->Load("RTC=enableClk=0,configIsr=1,");
    EXPECT_TRUE(contains(chip->GenSocInit(), "// RTC\nRTC_EnableFreeRun(0);\n"));
    EXPECT_EQ(check_design(*chip).warnings,
              std::vector<std::string>{"RTC: disabled.\nSome functionalities (such as power saving, trace) depends on RTC."});
    EXPECT_EQ(rtc.GenSetupCode(), "platform_set_irq_callback(PLATFORM_CB_IRQ_RTC, (f_platform_irq_cb)rtc_isr, NULL);\n");
    rtc.Reset();
    EXPECT_TRUE(rtc.enableClk);
    EXPECT_FALSE(rtc.configIsr);
}
