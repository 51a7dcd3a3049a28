// The SPI, key-scan, PWM and I2S editors driven through their widgets in a
// headless Dear ImGui context: a value changed in the editor reaches the
// generated code.
#include <gtest/gtest.h>

#include "i2s.h"
#include "keyscan.h"
#include "periph_fixture.h"
#include "pwm.h"
#include "spi.h"

using namespace Birch;

// One emitter is shared by every editor built in this file.
static FakeEmitter emitter;

TEST(BirchEditors, Spi)
{
    HeadlessUi ui;
    CBirchSPI spi(&emitter, "SPI0", test_pads(), "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0",
                  "SYSCTRL_ITEM_AHB_SPI0", "AHB_SSP0");
    // Bench is given 24000000, the figure the SPI divider here and the PWM counts below work from.
    Bench b(spi, 24000000);
    // Each frame draws the editor inside a window; widgets_at and click_at run this lambda through
    // frames of the headless context.
    auto draw = [&] { HeadlessUi::InWindow([&] { spi.DoDrawEditor(); }); };
    const float x = 206;
    // w holds the positions of the widgets drawn in column x. These shift as sections open, so w
    // is read again after each click that adds widgets.
    std::vector<float> w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 4u);  // clock, role, "DMA", "Pins"
    // Enabling the clock reveals more widgets, raising the count from 4 to 6.
    click_at(ui, x, w[0], draw);
    ASSERT_TRUE(spi.enableClk);
    w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 6u);
    click_at(ui, x, w[2], draw);  // opens "Basic Settings"
    w = widgets_at(ui, x, draw);
    ASSERT_GE(w.size(), 6u);
    click_at(ui, x, w[4], draw);  // "Enable Command Phase"
    EXPECT_TRUE(spi.cmdEn);
    // 24 MHz to 3 MHz is a ratio of 8. The editor stores sclkDiv 4, and the generated line carries
    // 3, one below the stored field.
    click_at(ui, x, w[5], draw, "3000000");  // "Clock frequency"
    EXPECT_EQ(spi.freq, 3000000);
    EXPECT_EQ(spi.sclkDiv, 4);
    std::string code = spi.GenSetupCode();
    EXPECT_TRUE(contains(code, "param.eCmdEn           = (  SPI_TransCtrl_CmdEn_e      )1;")) << code;
    EXPECT_TRUE(contains(code, "param.eSclkDiv         = (  SPI_InterfaceTimingSclkDiv )3;")) << code;
}

TEST(BirchEditors, SpiFastPadMarkFitsBesideItsCombo)
{
    HeadlessUi ui;
    CBirchSPI spi(&emitter, "SPI0", test_pads(), "SYSCTRL_ITEM_AHB_SPI0", "PLATFORM_CB_IRQ_SPI0",
                  "SYSCTRL_ITEM_AHB_SPI0", "AHB_SSP0");
    Bench b(spi);
    // Every SPI signal gets its kFast pad, so the Hold row draws its (HS) mark.
    for (int s = 0; s < kSpiSignals; s++) spi.Pin(s) = CBirchSPI::kFast.pad[s];
    float markRight = 0, contentRight = 0;
    // Every section is opened for this frame and closed again right after, so later tests draw
    // with their sections closed.
    open_editor_sections(true);
    ui.Frame([&] {
        HeadlessUi::InWindow([&] {
            spi.DoDrawEditor();
            // The last item is the "(HS)" mark of the Hold row.
            markRight = ImGui::GetItemRectMax().x;
            // The content-region maximum is relative to the window, so the window position is
            // added to compare it with the item rectangle in the same space.
            contentRight = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        });
    });
    open_editor_sections(false);
    EXPECT_GT(markRight, 0);
    // The mark must end inside the content region, not run past its right edge.
    EXPECT_LE(markRight, contentRight);
}

TEST(BirchEditors, KeyScan)
{
    HeadlessUi ui;
    CBirchKeyScan ks(&emitter, test_pads());
    Bench b(ks);
    auto draw = [&] { HeadlessUi::InWindow([&] { ks.DoDrawEditor(); }); };
    // The key-scan editor's widgets sit in a different column from the SPI ones, hence another x.
    const float x = 326;
    std::vector<float> w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 3u);  // clock, ISR, "Pins"
    click_at(ui, x, w[0], draw);
    ASSERT_TRUE(ks.enableClk);
    w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 6u);
    click_at(ui, x, w[2], draw);  // opens "Basic"
    w = widgets_at(ui, x, draw);
    click_at(ui, x, w[3], draw);  // "Run"
    EXPECT_EQ(ks.cfg.run, 1);
    click_at(ui, x, w.back(), draw);  // opens "Pins"
    // "Example Setup" is the first widget of the left column under "Pins".
    std::vector<float> left = widgets_at(ui, 20, draw);
    auto pins = std::find_if(left.begin(), left.end(), [&](float y) { return y > w.back(); });
    ASSERT_NE(pins, left.end());
    click_at(ui, 20, *pins, draw);
    // The example setup puts row 0 on pad 0.
    EXPECT_EQ(ks.rowPins[0], 0);
    std::string code = ks.GenSetupCode();
    EXPECT_TRUE(contains(code, "io_write(APB_KEYSCAN_BASE + 0x00000000, 0x00000001); // 0x00000000\n")) << code;
    EXPECT_TRUE(contains(code, "PadMux(0, 57)\n")) << code;
}

TEST(BirchEditors, PwmEasyTab)
{
    HeadlessUi ui;
    CPWM pwm(&emitter, test_pads(), test_pads());
    Bench b(pwm, 24000000);
    auto draw = [&] { HeadlessUi::InWindow([&] { pwm.DoDrawEditor(); }); };
    const float x = 256;
    std::vector<float> w = widgets_at(ui, x, draw);
    // After both boxes are ticked, the channel's header appears as the fourth widget, opened next.
    ASSERT_EQ(w.size(), 3u);  // clock, ISR, channel 0's "Use Channels" box
    click_at(ui, x, w[0], draw);
    click_at(ui, x, w[2], draw);
    ASSERT_TRUE(pwm.enableClk && pwm.cfg[0].use);
    w = widgets_at(ui, x, draw);
    click_at(ui, x, w[3], draw);  // opens "Channel #0"
    w = widgets_at(ui, x, draw);
    ASSERT_GE(w.size(), 7u);
    click_at(ui, x, w[4], draw);  // "Enable"
    // The optional text is typed into the field at that position.
    click_at(ui, x, w[5], draw, "1000");  // "Frequency"
    click_at(ui, x, w[6], draw, "25");    // "On-duty"
    ui.Frame(draw);
    // 1000 Hz from the 24000000 figure gives 24000 counts per period. The high threshold of 18000
    // is 75% of those, what remains after the 25% on-duty.
    EXPECT_EQ(pwm.cfg[0].pera, 24000u);
    EXPECT_EQ(pwm.cfg[0].high, 18000u);
    std::string code = pwm.GenSetupCode();
    // Only channel 0 is used, so the code holds its three calls and nothing else.
    EXPECT_EQ(code, "PWM_SetPeraThreshold(0, 24000);\nPWM_SetHighThreshold(0, 0, 18000);\nPWM_Enable(0, 1);\n");
}

TEST(BirchEditors, I2s)
{
    HeadlessUi ui;
    CI2S i2s(&emitter, test_pads());
    Bench b(i2s);
    auto draw = [&] { HeadlessUi::InWindow([&] { i2s.DoDrawEditor(); }); };
    const float x = 206;
    std::vector<float> w = widgets_at(ui, x, draw);
    ASSERT_EQ(w.size(), 5u);  // clock, "Basic", "Clock", "Rx", "Tx"
    click_at(ui, x, w[0], draw);
    click_at(ui, x, w[1], draw);  // opens "Basic"
    w = widgets_at(ui, x, draw);
    ASSERT_GE(w.size(), 9u);
    click_at(ui, x, w[5], draw);  // "Mono"
    EXPECT_EQ(i2s.cfg.mono, 1);
    // The combo opens a popup. Entry 1 sets bclkPin to 0, so the pads begin one entry down.
    click_at(ui, x, w[6], draw);  // "BCLK Pin": the first pad
    click_popup_entry(ui, 1, draw);
    EXPECT_EQ(i2s.cfg.bclkPin, 0);
    std::string code = i2s.GenSetupCode();
    EXPECT_TRUE(contains(code, "I2S_Config(APB_I2S, (i2s_role_t)0, (i2s_mode_t)0, 1, 0, 0, 0, 24);\n")) << code;
    EXPECT_TRUE(contains(code, "PadMux(0, 17)\n")) << code;
}

TEST(BirchEditors, I2sLoadedWidthBeyondItsRange)
{
    HeadlessUi ui;
    CI2S i2s(&emitter, test_pads());
    Bench b(i2s);
    // An out-of-range width must survive drawing while only the Clock section is open.
    i2s.cfg.dataBits = INT32_MAX;  // from a damaged design file
    i2s.cfg.lrclkDivider = 30;
    auto draw = [&] { HeadlessUi::InWindow([&] { i2s.DoDrawEditor(); }); };
    std::vector<float> w = widgets_at(ui, 206, draw);
    ASSERT_EQ(w.size(), 5u);
    click_at(ui, 206, w[2], draw);  // opens "Clock" only
    ui.Frame(draw);
    // Drawing the Clock section rewrites lrclkDivider from 30 to 35, while dataBits keeps the
    // value loaded because Basic stays closed.
    EXPECT_EQ(i2s.cfg.lrclkDivider, 35);
    EXPECT_EQ(i2s.cfg.dataBits, INT32_MAX);
}
