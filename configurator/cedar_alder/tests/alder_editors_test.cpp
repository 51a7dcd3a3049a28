// The Alder boxes and editors in a headless Dear ImGui context: every model
// draws, and values changed through the editors reach the design and code.
#include "alder_antenna.h"
#include "alder_fixture.h"
#include "alder_io_control.h"
#include "alder_pin_tables.h"
#include "alder_pwm.h"
#include "alder_spi.h"
#include "alder_timer.h"
#include "periph_fixture.h"

using namespace Alder;

TEST(AlderEditors, EveryBoxAndEditorDraws)
{
    HeadlessUi ui;
    for (int m = 0; m < kAlderModelCount; m++) {
        std::unique_ptr<CChip> chip = alder_chip(m);
        periph<CIoControl>(*chip, "Misc").useRfEn = true;
        if (CPeripheral* ant = chip->FindPeripheral("Antenna")) static_cast<CAntenna*>(ant)->SetAll(true);
        // Every box and editor once with its clock off, then with it on.
        for (CPeripheral* p : chip->peripherals) p->enableClk = false, p->showEditor = true;
        ui.DrawViews(*chip);
        RecordChecks checks;
        ui.DrawEverything(*chip);
        EXPECT_FALSE(checks.sink.lines.empty());
    }
}

TEST(AlderEditors, PwmEasyTab)
{
    HeadlessUi ui;
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& pwm = periph<CPWM>(*chip, "PWM");
    PwmChannel& c = pwm.channels[0];
    auto draw = [&] { HeadlessUi::InWindow([&] { pwm.DoDrawEditor(); }); };
    const float x = 156;
    std::vector<float> w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 2u);  // clock, channel 0's "Use Channels" box
    click_at(ui, x, w[0], draw);
    click_at(ui, x, w[1], draw);
    ASSERT_TRUE(pwm.enableClk && c.used);
    c.maskA = c.haltEnable = 1;
    c.mode = 2;
    c.onDuty = 150;
    w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 3u);
    click_at(ui, x, w[2], draw);  // opens "Channel #0" on its "Easy" tab
    // The shown tab sets the channel up every frame; the on-duty is kept
    // within 1..100.
    EXPECT_EQ(c.onDuty, 100);
    EXPECT_EQ(c.mode + c.maskA + c.haltEnable, 0);
    w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 8u);  // ..., "Enable", "Output A", "Output B", "Frequency", "On-duty"
    click_at(ui, x, w[3], draw);
    click_at(ui, x, w[6], draw, "1000");
    click_at(ui, x, w[7], draw, "25");
    ui.Frame(draw);
    EXPECT_EQ(c.pera, 24000u);
    EXPECT_EQ(c.high[0], 18000u);
    click_at(ui, x, w[4], draw);  // "Output A": the first pad of the PWM list
    click_popup_entry(ui, 1, draw);
    EXPECT_EQ(c.outputA, 0);
    EXPECT_EQ(pwm.GenSetupCode(), "PINCTRL_SetGeneralPadMode(0, IO_MODE_PWM, 0, 0);\n"
                                  "PWM_SetPeraThreshold(0, 24000);\nPWM_SetHighThreshold(0, 0, 18000);\nPWM_Enable(0, 1);\n");
}

TEST(AlderEditors, SpiFrequencySetsTheDivider)
{
    HeadlessUi ui;
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& spi = periph<CSPI>(*chip, "SPI0");
    auto draw = [&] { HeadlessUi::InWindow([&] { spi.DoDrawEditor(); }); };
    const float x = 156;
    std::vector<float> w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 2u);  // clock, "Pins"
    click_at(ui, x, w[0], draw);
    w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 3u);
    click_at(ui, x, w[1], draw);  // opens "Basic Settings"
    w = widgets_at(ui, x, draw);
    // clock, header, frequency, format, polarity, phase, data width, ISR,
    // "Pins"
    ASSERT_EQ(w.size(), 9u);
    click_at(ui, x, w[2], draw, "2000000");
    EXPECT_EQ(spi.clockPrescale, 24);  // 48 MHz / 2 MHz
    EXPECT_EQ(spi.clockRate, 0);
    EXPECT_EQ(spi.frequency, 2000000);
    click_at(ui, x, w[2], draw, "300");  // below 370 Hz: the fastest setting
    EXPECT_EQ(spi.clockPrescale, 2);
    EXPECT_EQ(spi.frequency, 24000000);
}

TEST(AlderEditors, TimerAndWatchdog)
{
    HeadlessUi ui;
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& t = periph<CTimer>(*chip, "TIMER0");
    auto draw = [&] { HeadlessUi::InWindow([&] { t.DoDrawEditor(); }); };
    const float x = 206;
    ASSERT_EQ(widgets_at(ui, x, draw).size(), 1u);  // gated: the clock row only
    t.enableClk = true;
    std::vector<float> w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 6u);  // clock, watchdog, enable, mode, frequency, IRQ
    click_at(ui, x, w[5], draw);
    EXPECT_TRUE(t.enableIrq);
    t.workMode = CTimer::kFreeRun;
    EXPECT_EQ(widgets_at(ui, x, draw).size(), 4u);  // no frequency, no interrupt row
    click_at(ui, x, w[1], draw);
    ASSERT_TRUE(t.asWatchdog);
    w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 3u);  // clock, watchdog, timeout
    click_at(ui, x, w[2], draw, "-3");
    ui.Frame(draw);
    EXPECT_EQ(t.wdtTimeout, 0.0f);
    // TIMER1 never offers the watchdog.
    auto& t1 = periph<CTimer>(*chip, "TIMER1");
    t1.enableClk = true;
    auto draw1 = [&] { HeadlessUi::InWindow([&] { t1.DoDrawEditor(); }); };
    EXPECT_EQ(widgets_at(ui, x, draw1).size(), 5u);
}

TEST(AlderEditors, MiscPadAndAntennaBits)
{
    HeadlessUi ui;
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& misc = periph<CIoControl>(*chip, "Misc");
    auto draw = [&] { HeadlessUi::InWindow([&] { misc.DoDrawEditor(); }); };
    std::vector<float> w = widgets_at(ui, 20, draw);
    ASSERT_EQ(w.size(), 14u);  // the RF switch and one header per pad
    click_at(ui, 20, w[0], draw);
    EXPECT_TRUE(misc.useRfEn);
    w = widgets_at(ui, 20, draw);
    click_at(ui, 20, w[1], draw);  // opens IO0
    std::vector<float> combos = widgets_at(ui, 156, draw);
    ASSERT_GE(combos.size(), 5u);  // the switch's label, the header, pull, slew rate, drive strength
    click_at(ui, 156, combos[2], draw);
    click_popup_entry(ui, 1, draw);
    EXPECT_EQ(misc.padSettings[0].pull, 1);
    EXPECT_EQ(misc.GenSetupCode(), "PINCTRL_Pull(0, (pinctrl_pull_mode_t)1);\n");

    auto& ant = periph<CAntenna>(*chip, "Antenna");
    auto drawA = [&] { HeadlessUi::InWindow([&] { ant.DoDrawEditor(); }); };
    w = widgets_at(ui, 20, drawA);
    ASSERT_EQ(w.size(), 8u);  // "Enable All" and seven bits: IO16 is missing
    click_at(ui, 20, w[0], drawA);
    EXPECT_EQ(ant.Save(), "bits=11110111");
    click_at(ui, 20, w[5], drawA);  // bit 5
    EXPECT_EQ(ant.Save(), "bits=11110011");
}
