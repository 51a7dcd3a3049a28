// The PWM: the channel records in the design, the "Easy" settings, the
// set-up lines and the design check.
#include <cmath>
#include <cstring>

#include "alder_fixture.h"
#include "alder_pin_tables.h"
#include "alder_pwm.h"
#include "base64.h"
#include "periph_fixture.h"

using namespace Alder;

TEST(AlderPwm, ChannelRecordsRoundTripByteForByte)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& pwm = periph<CPWM>(*chip, "PWM");
    std::string saved = pwm.Save();
    const std::string fresh = "AAAAAAAAAAAAAAAAAAAAAAAAAAD//////////wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    ASSERT_EQ(fresh.size(), 80u);
    for (int ch = 0; ch < 6; ch++) EXPECT_TRUE(contains(saved, "," + std::to_string(ch) + "=" + fresh + ","));
    // Every byte, reserved ones included, comes back.
    uint8_t bytes[60];
    for (int i = 0; i < 60; i++) bytes[i] = (uint8_t)(3 + 11 * i);
    std::string pair;
    append_base64(pair, "4", bytes, 60);
    chip->Load("PWM=" + pair);
    EXPECT_EQ(memcmp(&pwm.channels[4], bytes, 60), 0);
    EXPECT_TRUE(contains(pwm.Save(), "," + pair));
    // Short or broken values and channels past 5 change nothing; keys without
    // a digit are the shared ones.
    PwmChannel before = pwm.channels[4];
    chip->Load("PWM=4=AAAA,6=" + fresh + ",enableClk=1,");
    EXPECT_EQ(memcmp(&pwm.channels[4], &before, 60), 0);
    EXPECT_TRUE(pwm.enableClk);
}

TEST(AlderPwm, EasySettings)
{
    PwmChannel c;
    c.maskA = c.maskB = c.haltEnable = 1;
    c.mode = 3;
    c.multiDuty = 2;
    c.haltA = 1;
    c.diedZone = 9;
    c.high[1] = 7;
    c.frequency = 1000;
    c.onDuty = 25;
    apply_easy_settings(c, 100000);
    EXPECT_EQ(c.pera, 100u);
    EXPECT_EQ(c.high[0], 75u);
    EXPECT_EQ(c.mode + c.maskA + c.maskB + c.haltEnable + c.multiDuty, 0);
    EXPECT_EQ(c.haltA + c.diedZone + c.high[1], 1 + 9 + 7u);  // untouched
    const struct {
        float frequency;
        int onDuty, clk;
        uint32_t pera, high0;
    } rows[] = {
        {3, 40, 24000000, 8000000, 4800000},  // above 1000: divided first
        {0.5f, 50, 24000000, 0, 0},           // below 1 Hz: no period
        {1000, 0, 24000000, 24000, 0},        // on-duty outside 1..100
        {1000, 101, 24000000, 24000, 0},
        {1000, 100, 24000000, 24000, 0},
        {7, 33, 1000, 142, 95},  // 142 * 67 / 100 in single precision
        {NAN, 50, 24000000, 0, 0},
    };
    for (const auto& r : rows) {
        PwmChannel d;
        d.frequency = r.frequency, d.onDuty = r.onDuty;
        apply_easy_settings(d, r.clk);
        EXPECT_EQ(d.pera, r.pera) << r.frequency << " " << r.onDuty;
        EXPECT_EQ(d.high[0], r.high0) << r.frequency << " " << r.onDuty;
    }
}

TEST(AlderPwm, SetupLines)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderL);
    auto& pwm = periph<CPWM>(*chip, "PWM");
    pwm.channels[1].outputA = 5;  // not used: its pad line only
    pwm.channels[1].outputB = 6;
    EXPECT_EQ(pwm.GenSetupCode(), "");  // gated: nothing at all
    pwm.enableClk = true;
    EXPECT_EQ(pwm.GenSetupCode(), "PINCTRL_SetGeneralPadMode(5, IO_MODE_PWM, 1, 0);\n"
                                  "PINCTRL_SetGeneralPadMode(6, IO_MODE_PWM, 1, 1);\n");
    PwmChannel& c = pwm.channels[3];
    c.used = c.enable = 1;
    c.outputA = 9;
    c.maskB = 1;
    c.mode = 2;
    c.pera = 1000;
    c.diedZone = 12;  // written whatever the mode
    c.multiDuty = 2;
    c.high[0] = 100, c.high[1] = 0, c.high[2] = 300, c.high[3] = 400;
    c.haltA = 1;  // written without the halt enable
    c.haltB = -1;
    EXPECT_EQ(pwm.GenSetupCode(), "PINCTRL_SetGeneralPadMode(5, IO_MODE_PWM, 1, 0);\n"
                                  "PINCTRL_SetGeneralPadMode(6, IO_MODE_PWM, 1, 1);\n"
                                  "PINCTRL_SetGeneralPadMode(9, IO_MODE_PWM, 3, 0);\n"
                                  "PWM_SetMask(3, 0, 1);\n"
                                  "PWM_SetMode(3, (PWM_WorkMode_t)2);\n"
                                  "PWM_SetPeraThreshold(3, 1000);\n"
                                  "PWM_SetDiedZoneThreshold(3, 12);\n"
                                  "PWM_SetMultiDutyCycleCtrl(3, 2);\n"
                                  "PWM_SetHighThreshold(3, 0, 100);\n"
                                  "PWM_SetHighThreshold(3, 2, 300);\n"
                                  "PWM_HaltCtrlCfg(3, 1, -1);\n"
                                  "PWM_Enable(3, 1);\n");
    c.multiDuty = 9;  // loaded past the thresholds: at most four
    c.haltEnable = 1;
    c.haltA = c.haltB = 0;
    c.enable = 0;
    EXPECT_TRUE(contains(pwm.GenSetupCode(), "PWM_SetHighThreshold(3, 2, 300);\nPWM_SetHighThreshold(3, 3, 400);\n"
                                             "PWM_HaltCtrlEnable(3, 1);\n"));
    c.multiDuty = -1;
    EXPECT_FALSE(contains(pwm.GenSetupCode(), "PWM_SetHighThreshold"));
    // Pin uses follow the outputs, used or not.
    check_design(*chip);
    EXPECT_EQ(chip->pinUses.at(chip->PinIndexOfIo(5))[0].label, "PWM[1].A");
    EXPECT_EQ(chip->pinUses.at(chip->PinIndexOfIo(6))[0].label, "PWM[1].B");
    EXPECT_EQ(chip->pinUses.at(chip->PinIndexOfIo(9))[0].label, "PWM[3].A");
}

TEST(AlderPwm, DesignCheck)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& pwm = periph<CPWM>(*chip, "PWM");
    PwmChannel& c = pwm.channels[2];
    c.enable = 1;  // used or not
    c.pera = 0x100000;
    c.mode = 1;
    c.diedZone = 0x100000;
    c.multiDuty = 7;
    c.high[3] = 0xFFFFF;
    c.high[1] = 0x200000;
    EXPECT_EQ(check_design(*chip).errors, std::vector<std::string>{});  // gated: no rule
    pwm.enableClk = true;
    EXPECT_EQ(check_design(*chip).errors,
              (std::vector<std::string>{"PWM: Channel[2] is enabled, but no output PIN is specified",
                                        "PWM: Channel[2].PERA is 0x00100000 exceeds 20 bits",
                                        "PWM: Channel[2].DiedZone is 0x00100000 exceeds 20 bits",
                                        "PWM: Channel[2].High[1] is 0x00200000 exceeds 20 bits",
                                        "there are 4 error(s)"}));
    EXPECT_EQ(c.multiDuty, 3);  // the check brings it back to four thresholds
    // The same dead zone in mode 0 passes yet is still written.
    c.mode = 0;
    c.pera = 10;
    c.high[1] = 0;
    c.outputB = 1;
    c.used = 1;
    EXPECT_EQ(check_design(*chip).errors, std::vector<std::string>{});
    EXPECT_TRUE(contains(pwm.GenSetupCode(), "PWM_SetDiedZoneThreshold(2, 1048576);\n"));
    c.multiDuty = -2;  // no threshold test
    c.high[0] = 0x100000;
    EXPECT_EQ(check_design(*chip).errors, std::vector<std::string>{});
}

// Only a pin's, pad's or channel's number alone is its key: another key with
// the number in it sets nothing, and its line is kept as the user wrote it.
// A pad value that gives no setting is not read.
TEST(AlderPwm, OnlyTheNumberAloneIsTheKeyOfAChannelPinOrPad)
{
    uint8_t bytes[60];
    for (int i = 0; i < 60; i++) bytes[i] = (uint8_t)(5 + 7 * i);
    std::string pair;  // "2=...", as the channel is saved
    append_base64(pair, "2", bytes, 60);
    const struct {
        std::string line, same;  // a line, and the line that loads the same
        bool taken;
    } cases[] = {
        {"PWM=" + pair, "PWM=" + pair, true},         {"PWM=ch" + pair, "PWM=", false},
        {"GPIO=2=1|3|1|2,", "GPIO=2=1|3|1|2,", true}, {"GPIO=pin2=1|3|1|2,", "GPIO=", false},
        {"GPIO=02=1|3|1|2,", "GPIO=", false},         {"Misc=2=1|1|1,", "Misc=2=1|1|1,", true},
        {"Misc=pad2=1|1|1,", "Misc=", false},         {"Misc=2=x,", "Misc=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::unique_ptr<CChip> chip = alder_chip(kAlderK);
        chip->Load(c.same);
        const std::string want = chip->Save();
        chip = alder_chip(kAlderK);
        EXPECT_EQ(chip->Load(c.line), c.taken);
        EXPECT_EQ(chip->Save(), want);
    }
}
