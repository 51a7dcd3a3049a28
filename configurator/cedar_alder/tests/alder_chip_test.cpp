// The Alder chip class: the real-time clock check and set-up, the
// clock-gate call and the guide pages.
#include "alder_chip.h"
#include "alder_clock_tree.h"
#include "alder_fixture.h"
#include "alder_io_control.h"
#include "alder_pin_tables.h"

using namespace Alder;

// The RC set-up turns the crystal oscillator off, and %d takes the Misc "sca" accuracy, which is
// 500 on a reset chip.
static const char* const kRcLines =
    "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_DISABLE);\n"
    "platform_config(PLATFORM_CFG_RT_CLK_ACC, %d);\n";
static const char* const kCrystalLines =
    "platform_config(PLATFORM_CFG_RT_OSC_EN, PLATFORM_CFG_ENABLE);\n"
    "platform_config(PLATFORM_CFG_RT_CLK, PLATFORM_RT_OSC);\n"
    "platform_config(PLATFORM_CFG_RT_RC_EN, PLATFORM_CFG_DISABLE);\n";

// Only AlderL and AlderQ report the 32k crystal pin. The reset design passes the check on every
// model, and selecting the crystal (Mux index 1) then fails only where the pin is missing, with
// the error plus a count line.
TEST(AlderChip, RealtimeCrystalOnlyWhereThePackageHasItsPin)
{
    const struct {
        int model;
        bool supported;
    } rows[] = {{kAlderK, false}, {kAlderL, true}, {kAlderM, false}, {kAlderN, false}, {kAlderP, false},
                {kAlderQ, true}};
    for (const auto& r : rows) {
        std::unique_ptr<CChip> chip = alder_chip(r.model);
        SCOPED_TRACE(chip->modelName);
        EXPECT_EQ(static_cast<CAlder&>(*chip).has32kCrystalPin, r.supported);
        EXPECT_EQ(check_design(*chip).errors, std::vector<std::string>{});
        chip->Load("Mux=index=1,");
        CheckResult c = check_design(*chip);
        if (r.supported) {
            EXPECT_EQ(c.errors, std::vector<std::string>{});
        } else {
            EXPECT_EQ(c.errors,
                      (std::vector<std::string>{chip->modelName + ": 32k Crystal is not supported.", "there are 1 error(s)"}));
        }
        // The crystal set-up is written either way.
        EXPECT_EQ(chip->GenSocInit().rfind(kCrystalLines, 0), 0u);
    }
}

TEST(AlderChip, RcSetupCarriesTheMiscAccuracy)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderM);
    char expected[200];
    snprintf(expected, sizeof expected, kRcLines, 500);
    // A reset chip's SoC init opens with the RC lines and a blank line. rfind(..., 0) == 0 tests
    // for that prefix.
    EXPECT_EQ(chip->GenSocInit().rfind(std::string(expected) + "\n", 0), 0u);
    chip->Load("Misc=sca=20,");
    snprintf(expected, sizeof expected, kRcLines, 20);
    // GenPllAndHclk returns the RC lines without the blank line, here carrying the loaded accuracy
    // 20.
    EXPECT_EQ(chip->GenPllAndHclk(), expected);
    // A selector index past the crystal is not read.
    EXPECT_FALSE(chip->Load("Mux=index=2,"));
    // The rejected load leaves the selector at 0, so the RC lines stay as they were.
    EXPECT_EQ(chip->GenPllAndHclk(), expected);
}

TEST(AlderChip, ClockGateCall)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    // The reset design clocks UART0 (and the RTC, which has no gate item).
    EXPECT_EQ(chip->GenClockGates(), "SYSCTRL_ClearClkGateMulti((1 << SYSCTRL_ClkGate_APB_PinCtrl)\n"
                                     " | (1 << SYSCTRL_ClkGate_APB_UART0));\n\n");
    // With UART0's clock off and ADC, which has no gate, switched on, no gate is set, so the whole
    // call is left out rather than emitted with an empty mask.
    chip->Load("UART0=enableClk=0,");
    chip->Load("ADC=enableClk=1,");
    EXPECT_EQ(chip->GenClockGates(), "");
    EXPECT_FALSE(contains(chip->GenSetupPeripherals(), "SYSCTRL_ClearClkGateMulti"));
    chip->Load("GPIO=enableClk=1,");
    chip->Load("SPI0=enableClk=1,");
    // In both non-empty results PinCtrl opens the mask, and SPI0 is cleared through an AHB gate
    // item while the others use APB.
    EXPECT_EQ(chip->GenClockGates(), "SYSCTRL_ClearClkGateMulti((1 << SYSCTRL_ClkGate_APB_PinCtrl)\n"
                                     " | (1 << SYSCTRL_ClkGate_APB_GPIO)\n"
                                     " | (1 << SYSCTRL_ClkGate_AHB_SPI0));\n\n");
}

TEST(AlderChip, GuidePages)
{
    const std::pair<const char*, const char*> rows[] = {
        {"TIMER1", "/drafts/pg_alder/ch-timer.html"}, {"Misc", "/drafts/pg_alder/ch-pinctrl.html"},
        {"I2C0", "/drafts/pg_alder/ch-i2c.html"},     {"ADC", "/drafts/pg_alder/ch-adc.html"},
        {"UART1", "/drafts/pg_alder/ch-uart.html"},   {"RTC", "/drafts/pg_alder/ch-rtc.html"},
        {"Antenna", "/drafts/pg_alder/"},             {"Mis", "/drafts/pg_alder/"},
    };
    // Names without a page of their own, including the near miss "Mis", fall back to the family's
    // guide root.
    for (const auto& [name, path] : rows) EXPECT_EQ(CAlder::GuidePath(name), path) << name;
}
