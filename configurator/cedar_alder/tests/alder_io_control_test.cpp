// The Alder "Misc": pad settings, the RF enable outputs and the sleep clock
// accuracy.
#include "alder_fixture.h"
#include "alder_io_control.h"
#include "alder_pin_tables.h"

using namespace Alder;

TEST(AlderMisc, PadLinesOnlyForChangedSettings)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& misc = periph<CIoControl>(*chip, "Misc");
    EXPECT_EQ(misc.GenSetupCode(), "");
    // Record 1 is IO1: up, fast, 12 mA.
    chip->Load("Misc=1=1|0|3,");
    EXPECT_EQ(misc.GenSetupCode(), "PINCTRL_Pull(1, (pinctrl_pull_mode_t)1);\n"
                                   "PINCTRL_SetSlewRate(1, (pinctrl_slew_rate_t)0);\n"
                                   "PINCTRL_SetDriveStrength(1, (pinctrl_drive_strength_t)3);\n");
    // Three values, each in its range, or the record is left as it was;
    // values past the third are dropped. Record 7 is IO9.
    EXPECT_FALSE(chip->Load("Misc=7=3|0|2,"));
    EXPECT_TRUE(chip->Load("Misc=7=2|0|2|0,"));
    EXPECT_TRUE(chip->Load("Misc=7=2|0|2,"));
    EXPECT_TRUE(chip->Load("Misc=7=2|0,"));  // two values keep the third
    EXPECT_EQ(misc.padSettings[7].pin->io, 9);
    EXPECT_EQ(misc.padSettings[7].pull, 2);
    EXPECT_EQ(misc.padSettings[7].slewRate, 0);
    EXPECT_EQ(misc.padSettings[7].driveStrength, 2);
    // Keys that name no record are no keys of it.
    EXPECT_FALSE(chip->Load("Misc=13=1|1|1,x=1|1|1,"));
    EXPECT_EQ(misc.Save(), "sca=500,useRfEn=0,0=0|1|2,1=1|0|3,2=0|1|2,3=0|1|2,4=0|1|2,5=0|1|2,6=0|1|2,7=2|0|2,"
                           "8=0|1|2,9=0|1|2,10=0|1|2,11=0|1|2,12=0|1|2,");
    misc.Reset();
    EXPECT_EQ(misc.GenSetupCode(), "");
}

TEST(AlderMisc, RfEnableOutputs)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderL);
    auto& misc = periph<CIoControl>(*chip, "Misc");
    ASSERT_TRUE(misc.rfTxEnPin && misc.rfRxEnPin);
    EXPECT_EQ(misc.rfTxEnPin->io, 2);
    EXPECT_EQ(misc.rfRxEnPin->io, 6);
    chip->Load("UART0=enableClk=0,");  // its pins are IO2 and IO3, idle without the clock
    chip->Load("Misc=useRfEn=1,0=0|1|2,");
    EXPECT_TRUE(misc.useRfEn);  // the model has the pads: a pad key keeps it
    EXPECT_EQ(chip->GenOnLleInit(), "// Misc\nSYSCTRL_PAEnable();\n\n");
    check_design(*chip);
    EXPECT_EQ(chip->pinUses.at(chip->PinIndexOfIo(6))[0].label, "RF.RxEn");
    EXPECT_EQ(chip->pinUses.at(chip->PinIndexOfIo(2))[0].label, "RF.TxEn");
    EXPECT_EQ(chip->pinUses.size(), 2u);
}

TEST(AlderMisc, ModelsWithoutRfEnablePads)
{
    // A list without IO2 and IO6: the switch stays off, and "1" is not read.
    std::vector<PinDef> table = make_pin_table();
    std::vector<PinDef*> pads = {&table[3], &table[5], &table[9]};  // IO1, IO3, IO7
    CIoControl none(pads);
    EXPECT_EQ(none.rfTxEnPin, nullptr);
    EXPECT_EQ(none.rfRxEnPin, nullptr);
    EXPECT_TRUE(none.Load("useRfEn", "1"));  // dropped: no pad to drive
    EXPECT_FALSE(none.useRfEn);
    EXPECT_FALSE(none.Load("useRfEn", "2"));

    // Only IO2: TxEn alone is collected.
    pads.push_back(&table[4]);  // IO2
    CIoControl txOnly(pads);
    TestChip tc(kAlderModel, {&txOnly});
    EXPECT_EQ(txOnly.rfRxEnPin, nullptr);
    txOnly.useRfEn = true;
    check_design(*tc.chip);
    ASSERT_EQ(tc.chip->pinUses.size(), 1u);
    EXPECT_EQ(tc.chip->pinUses.begin()->second[0].label, "RF.TxEn");
    EXPECT_EQ(tc.chip->pinUses.begin()->first, 4);
}

TEST(AlderMisc, SmallAccuracyIsOnlyAWarning)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    chip->Load("Misc=sca=5,");
    EXPECT_EQ(periph<CIoControl>(*chip, "Misc").rcAccuracy, 5);
    CheckResult c = check_design(*chip);
    EXPECT_EQ(c.warnings, std::vector<std::string>{"Misc: SCA is too small."});
    EXPECT_EQ(c.errors, std::vector<std::string>{});
    EXPECT_TRUE(contains(chip->GenSocInit(), "platform_config(PLATFORM_CFG_RT_CLK_ACC, 5);\n"));
}
