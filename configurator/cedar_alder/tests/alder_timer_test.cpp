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
    // Keys after asWdt=1 keep their values: enable stays false.
    chip->Load("TIMER0=configIsr=1,enableClk=1,asWdt=1,enable=1,workMode=2,enableIrq=1,");
    EXPECT_TRUE(t.asWatchdog);
    EXPECT_FALSE(t.enable);
    EXPECT_EQ(t.workMode, 0);
    EXPECT_TRUE(t.configIsr);  // shared keys still load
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
        {"1e39", {"TIMER0: Watchdog timeout too large.", "there are 1 error(s)"}},  // past the float range
    };
    for (const auto& r : rows) {
        chip->Load(std::string("TIMER0=enableClk=1,asWdt=1,wdtTimeout=") + r.timeout + ",");
        EXPECT_EQ(check_design(*chip).errors, r.errors) << r.timeout;
    }
}

TEST(AlderTimer, SetupLinesByMode)
{
    CTimer t("TIMER1", &alder_pin_code_gen, "SYSCTRL_ClkGate_APB_TMR1", "PLATFORM_CB_IRQ_TIMER1", false, false,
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
    b.chip().Load("TIMER1=workMode=2,compValue=-5,enableIrq=1,configIsr=1,");
    EXPECT_EQ(t.GenSetupCode(), "TMR_SetOpMode(APB_TMR1, 2);\nTMR_SetCMP(APB_TMR1, -5);\nTMR_IntEnable(APB_TMR1);\n"
                                "TMR_Reload(APB_TMR1);\nTMR_Enable(APB_TMR1);\n"
                                "platform_set_irq_callback(PLATFORM_CB_IRQ_TIMER1, (f_platform_irq_cb)timer1_isr, NULL);\n");
    // Gated: only the interrupt registration.
    t.enableClk = false;
    EXPECT_EQ(t.GenSetupCode(), "platform_set_irq_callback(PLATFORM_CB_IRQ_TIMER1, (f_platform_irq_cb)timer1_isr, NULL);\n");
}

TEST(AlderTimer, RealtimeTimerWritesRtmrCalls)
{
    CTimer t("R-TIMER1", &alder_pin_code_gen, "SYSCTRL_ITEM_APB_TMR3", nullptr, false, true, "APB_TMR3");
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
    CTimer t("TIMER2", &alder_pin_code_gen, "SYSCTRL_ClkGate_APB_TMR2", nullptr, false, false, "APB_TMR2");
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
    CTimer t("TIMER1", &alder_pin_code_gen, "SYSCTRL_ClkGate_APB_TMR1", nullptr, false, false, "APB_TMR1");
    Bench b(t, 24000000);
    // A work mode without a name indexes no table and is a design error.
    b.chip().Load("TIMER1=enableClk=1,workMode=7,");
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
    // A frequency past the float range is infinite: no period.
    b.chip().Load("TIMER1=freq=1e39,");
    EXPECT_TRUE(std::isinf(t.frequency));
    EXPECT_TRUE(contains(t.GenSetupCode(), "TMR_SetCMP(APB_TMR1, 0);\n"));
}
