// The timer: its design keys, the watchdog, the set-up lines of each mode
// and the real-time variant.
#include <cmath>

#include "alder_fixture.h"
#include "alder_pin_code_gen.h"
#include "alder_pin_tables.h"
#include "alder_timer.h"
#include "periph_fixture.h"

using namespace Alder;

TEST(AlderTimer, OnlyTimer0CanBeTheWatchdog)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    EXPECT_EQ(periph<CTimer>(*chip, "TIMER0").Save(),
              "configIsr=0,isrName=timer0_isr,isrParam=NULL,enableClk=0,asWdt=0,wdtTimeout=10.000000,enable=0,"
              "workMode=0,freq=1.000000,compValue=0,enableIrq=0,");
    for (const char* name : {"TIMER1", "TIMER2"}) {
        auto& t = periph<CTimer>(*chip, name);
        EXPECT_FALSE(contains(t.Save(), "asWdt")) << name;
        EXPECT_FALSE(contains(t.Save(), "wdtTimeout")) << name;
        chip->Load(std::string(name) + "=asWdt=1,enable=1,");
        EXPECT_FALSE(t.asWatchdog);
        EXPECT_TRUE(t.enable);
    }
    EXPECT_STREQ(periph<CTimer>(*chip, "TIMER2").timerBase, "APB_TMR2");
}

TEST(AlderTimer, WatchdogWritesOnlyItsBlock)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& t = periph<CTimer>(*chip, "TIMER0");
    // Keys after asWdt=1 are read and keep their values: enable stays false.
    EXPECT_TRUE(chip->Load("TIMER0=configIsr=1,enableClk=1,asWdt=1,enable=1,workMode=2,enableIrq=1,"));
    EXPECT_TRUE(t.asWatchdog);
    EXPECT_FALSE(t.enable);
    EXPECT_EQ(t.workMode, 0);
    EXPECT_TRUE(t.configIsr);  // shared keys still load
    // A value in none of the key's forms is told all the same.
    EXPECT_FALSE(chip->Load("TIMER0=asWdt=1,workMode=fast,"));
    EXPECT_EQ(t.workMode, 0);
    // The editors of a timer's frequency and cycles have no limit.
    auto& t1 = periph<CTimer>(*chip, "TIMER1");
    EXPECT_TRUE(chip->Load("TIMER1=freq=-5.000000,compValue=-7,"));
    EXPECT_FLOAT_EQ(t1.frequency, -5);
    EXPECT_EQ(t1.compareValue, -7);
    const std::string block = "if (!IS_DEBUGGER_ATTACHED())\n{\n    TMR_WatchDogEnable((uint32_t)(TMR_CLK_FREQ * 10.000000));\n}\n";
    t.enable = true;
    EXPECT_EQ(t.GenSetupCode(), block);
    t.enableClk = false;  // gated: still the watchdog block
    EXPECT_EQ(t.GenSetupCode(), block);
}

TEST(AlderTimer, WatchdogTimeoutLimits)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    const struct {
        const char* timeout;
        std::vector<std::string> errors;
    } rows[] = {
        {"0.001", {"TIMER0: Watchdog timeout too small.", "there are 1 error(s)"}},
        {"0.002", {}},
        {"178.9", {}},
        {"179", {"TIMER0: Watchdog timeout too large.", "there are 1 error(s)"}},
        {"0", {"TIMER0: Watchdog timeout too small.", "there are 1 error(s)"}},
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(chip->Load(std::string("TIMER0=enableClk=1,asWdt=1,wdtTimeout=") + r.timeout + ","));
        EXPECT_EQ(check_design(*chip).errors, r.errors) << r.timeout;
    }
    // Past the float range, no number, a sign: not read.
    for (const char* bad : {"1e39", "3e38", "nan", "-1", "5s"}) {
        EXPECT_FALSE(chip->Load(std::string("TIMER0=wdtTimeout=") + bad + ",")) << bad;
        EXPECT_EQ(periph<CTimer>(*chip, "TIMER0").wdtTimeout, 0) << bad;
    }
    EXPECT_TRUE(chip->Load("TIMER0=wdtTimeout=5.5,"));
    EXPECT_EQ(periph<CTimer>(*chip, "TIMER0").Save().find("wdtTimeout=5.500000,") != std::string::npos, true);
}

TEST(AlderTimer, SetupLinesByMode)
{
    CTimer t("TIMER1", &alderPinCodeGen, "SYSCTRL_ClkGate_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1", false, false,
             "APB_TMR1");
    Bench b(t, 1000);
    t.enableClk = true;
    t.frequency = 4;
    EXPECT_EQ(t.GenSetupCode(), "TMR_SetOpMode(APB_TMR1, 0);\nTMR_SetCMP(APB_TMR1, 250);\nTMR_Reload(APB_TMR1);\n");
    t.frequency = 0;
    t.enable = true;
    EXPECT_EQ(t.GenSetupCode(),
              "TMR_SetOpMode(APB_TMR1, 0);\nTMR_SetCMP(APB_TMR1, 0);\nTMR_Reload(APB_TMR1);\nTMR_Enable(APB_TMR1);\n");
    // Mode 2 offers no interrupt row, yet a loaded enableIrq is written.
    b.chip().Load("TIMER1=workMode=2,compValue=5,enableIrq=1,configIsr=1,");
    EXPECT_EQ(t.GenSetupCode(),
              "TMR_SetOpMode(APB_TMR1, 2);\nTMR_SetCMP(APB_TMR1, 5);\nTMR_IntEnable(APB_TMR1);\n"
              "TMR_Reload(APB_TMR1);\nTMR_Enable(APB_TMR1);\n"
              "platform_set_irq_callback(PLATFORM_CB_IRQ_TIMER1, (f_platform_irq_cb)timer1_isr, NULL);\n");
    // Gated: only the interrupt registration.
    t.enableClk = false;
    EXPECT_EQ(t.GenSetupCode(), "platform_set_irq_callback(PLATFORM_CB_IRQ_TIMER1, (f_platform_irq_cb)timer1_isr, NULL);\n");
}

TEST(AlderTimer, RealtimeTimerWritesRtmrCalls)
{
    CTimer t("R-TIMER1", &alderPinCodeGen, "SYSCTRL_ITEM_APB_TMR3", nullptr, false, true, "APB_TMR3");
    Bench b(t, 32768);
    t.enableClk = t.enable = t.enableIrq = true;
    t.workMode = CTimer::kOneShot;
    t.compareValue = 327;
    EXPECT_EQ(t.GenSetupCode(), "RTMR_SetOpMode(APB_TMR3, 1);\nRTMR_SetCMP(APB_TMR3, 327);\n"
                                "RTMR_IntEnable(APB_TMR3);\nRTMR_Reload(APB_TMR3);\nRTMR_Enable(APB_TMR3);\n");
    t.asWatchdog = true;  // cannot be the watchdog: ignored
    EXPECT_TRUE(contains(t.GenSetupCode(), "RTMR_SetOpMode"));
}

TEST(AlderTimer, InterruptFrequencyCheck)
{
    CTimer t("TIMER2", &alderPinCodeGen, "SYSCTRL_ClkGate_APB_TMR2", nullptr, false, false, "APB_TMR2");
    Bench b(t, 24000000);
    const struct {
        const char* line;
        std::vector<std::string> warnings;
    } rows[] = {
        {"enableClk=1,enable=1,workMode=0,freq=1000,", {}},
        {"freq=1000.5,", {"TIMER2: frequency (1000.5) seems too high."}},
        {"enable=0,", {}},
        {"enable=1,workMode=1,compValue=24000,", {}},
        {"compValue=23999,", {"TIMER2: frequency (1000.0) seems too high."}},
        {"compValue=0,", {"TIMER2: frequency (inf) seems too high."}},
        {"workMode=2,", {}},
    };
    for (const auto& r : rows) {
        b.chip().Load(std::string("TIMER2=") + r.line);
        CheckResult c = check_design(b.chip());
        EXPECT_EQ(c.warnings, r.warnings) << r.line;
        EXPECT_EQ(c.errors, std::vector<std::string>{}) << r.line;
    }
}

TEST(AlderTimer, LoadedValuesOutsideTheirRange)
{
    CTimer t("TIMER1", &alderPinCodeGen, "SYSCTRL_ClkGate_APB_TMR1", nullptr, false, false, "APB_TMR1");
    Bench b(t, 24000000);
    // A work mode without a name is not read; one set otherwise indexes no
    // table and is a design error.
    EXPECT_FALSE(b.chip().Load("TIMER1=enableClk=1,workMode=7,"));
    EXPECT_EQ(t.workMode, 0);
    t.workMode = 7;
    EXPECT_EQ(t.ModeName(), nullptr);
    EXPECT_EQ(check_design(b.chip()).errors,
              (std::vector<std::string>{"TIMER1: work mode 7 is not valid.", "there are 1 error(s)"}));
    EXPECT_EQ(t.GenSetupCode(), "TMR_SetOpMode(APB_TMR1, 7);\nTMR_Reload(APB_TMR1);\n");
    // A frequency so low that the compare value leaves 32 bits is refused
    // and written clamped.
    b.chip().Load("TIMER1=workMode=0,freq=0.001,");
    EXPECT_EQ(check_design(b.chip()).errors,
              (std::vector<std::string>{"TIMER1: frequency (0.001) is too low: the compare value exceeds 32 bits.",
                                        "there are 1 error(s)"}));
    EXPECT_TRUE(contains(t.GenSetupCode(), "TMR_SetCMP(APB_TMR1, 4294967295);\n"));
    b.chip().Load("TIMER1=freq=0.006,");
    EXPECT_EQ(check_design(b.chip()).errors, std::vector<std::string>{});
    EXPECT_TRUE(contains(t.GenSetupCode(), "TMR_SetCMP(APB_TMR1, 4000000000);\n"));
    // A frequency past the float range is not read; an infinite one gives
    // no period.
    EXPECT_FALSE(b.chip().Load("TIMER1=freq=1e39,"));
    EXPECT_FLOAT_EQ(t.frequency, 0.006f);
    t.frequency = INFINITY;
    EXPECT_TRUE(contains(t.GenSetupCode(), "TMR_SetCMP(APB_TMR1, 0);\n"));
}

TEST(AlderTimer, NegativeClockGivesNoPeriod)
{
    // A clock tree whose PLL output overflowed 32 bits hands the timer a
    // negative clock: the compare value is 0, not a wrapped number.
    CTimer t("R-TIMER0", &alderPinCodeGen, "SYSCTRL_ITEM_APB_RTIMER2", nullptr, false, true, "APB_TMR2");
    Bench b(t, -631655765);
    b.chip().Load("R-TIMER0=enableClk=1,workMode=0,freq=1000,");
    EXPECT_TRUE(contains(t.GenSetupCode(), "RTMR_SetCMP(APB_TMR2, 0);\n")) << t.GenSetupCode();
}
