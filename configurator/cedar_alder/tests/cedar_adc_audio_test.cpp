// The Cedar ADC, ASDM and I2S on the CedarN and CedarK tables.
#include "cedar_adc.h"
#include "cedar_audio.h"
#include "cedar_fixture.h"
#include "periph_util.h"

// The IO numbers that a set-up text turns into analog pads, in order.
static std::vector<int> analog_ios(const std::string& code)
{
    std::vector<int> v;
    const std::string key = "// PINCTRL_EnableAnalog(";
    for (size_t i = code.find(key); i != std::string::npos; i = code.find(key, i + 1))
        v.push_back(atoi(code.c_str() + i + key.size()));
    return v;
}

// The labels of the pin uses on the pad of an IO.
static std::vector<std::string> uses_at(CChip& chip, int io)
{
    std::vector<std::string> v;
    auto it = chip.pinUses.find(chip.PinIndexOfIo(io));
    if (it == chip.pinUses.end()) return v;
    for (const PinUse& u : it->second) v.push_back(u.label + "/" + std::to_string(u.direction));
    return v;
}

TEST_F(CedarPeripherals, AdcChannelsPairsAndDesignText)
{
    CADC& adc = Get<CADC>("ADC");
    std::vector<int> pads;
    for (PinDef* p : adc.channelPins) pads.push_back(p ? p->io : -1);
    EXPECT_EQ(pads, (std::vector<int>{7, 8, 9, 10, 30, 31, 34, 35}));
    EXPECT_EQ(adc.dmaItem, 9);
    EXPECT_EQ(adc.Save(), "configIsr=0,isrName=adc_isr,isrParam=NULL,enableClk=0,useDMA=0,mode=0,"
                          "used=0|0|0|0|0|0|0|0|,");
    // Pairs 0 and 3; the analog pads are written whatever the clock.
    adc.Load("mode", "1");
    adc.Load("used", "1|0|0|1|0|0|0|0|");
    std::string code = adc.GenSetupCode();
    EXPECT_EQ(analog_ios(code), (std::vector<int>{7, 8, 34, 35}));
    EXPECT_EQ(code.rfind("// PINCTRL_EnableAnalog(7);\n// PINCTRL_SetPadMux(7, 0)\n"
                         "GIO_SetDirection((GIO_Index_t)7, GIO_DIR_NONE);\n",
                         0),
              0u);
    chip->RunDesignCheck();
    EXPECT_EQ(uses_at(*chip, 8), std::vector<std::string>{"ADC.AIN[0]/3"});
    EXPECT_EQ(uses_at(*chip, 34), std::vector<std::string>{"ADC.AIN[3]/3"});
    EXPECT_TRUE(uses_at(*chip, 9).empty());
    // The same flags as single inputs.
    adc.Load("mode", "0");
    EXPECT_EQ(analog_ios(adc.GenSetupCode()), (std::vector<int>{7, 10}));
    // A flag for each channel given, up to eight (those past the eighth are
    // dropped), or the list is not read.
    EXPECT_FALSE(adc.Load("used", "x"));
    EXPECT_EQ(analog_ios(adc.GenSetupCode()), (std::vector<int>{7, 10}));
    EXPECT_TRUE(adc.Load("used", "0|1|0|0|0|0|0|1|1|"));
    EXPECT_EQ(analog_ios(adc.GenSetupCode()), (std::vector<int>{8, 35}));
    EXPECT_TRUE(adc.Load("used", "1|1|0|0|0|0|0|1|"));
    EXPECT_EQ(analog_ios(adc.GenSetupCode()), (std::vector<int>{7, 8, 35}));
    adc.configIsr = true;
    EXPECT_NE(adc.GenSetupCode().find("platform_set_irq_callback(PLATFORM_CB_IRQ_SADC, (f_platform_irq_cb)adc_isr, "
                                      "NULL);\n"),
              std::string::npos);
    adc.Reset();
    EXPECT_TRUE(adc.configIsr);  // the reset keeps the shared settings
}

TEST_F(CedarPeripherals, AdcClockRange)
{
    CADC& adc = Get<CADC>("ADC");
    adc.enableClk = true;
    for (int hz : {500000, 8000000}) {
        ClockedAt clock(adc, hz);
        EXPECT_TRUE(adc.Validate());
    }
    EXPECT_TRUE(checks.sink.lines.empty());
    ClockedAt clock(adc, 8000001);
    adc.Validate();
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"ADC: clock frequency is out of range ([500k, 8M]Hz)"});
    EXPECT_EQ(checks.Warnings(),
              std::vector<std::string>{"ADC: Overclocking: clock (8.000MHz) exceeds maximum (8.000MHz)"});
}

TEST(CedarAdc, EditorClearsInputsThePackageLacks)
{
    // CedarK has IO7 to IO9 but none of IO10, IO30, IO31, IO34, IO35.
    std::unique_ptr<CChip> chip = create_chip(kCedarK);
    CADC& adc = *dynamic_cast<CADC*>(chip->FindPeripheral("ADC"));
    for (bool& u : adc.used) u = true;
    HeadlessUi ui;
    ui.Frame([&] { HeadlessUi::InWindow([&] { adc.DoDrawEditor(); }); });
    EXPECT_EQ(std::vector<bool>(adc.used, adc.used + 8),
              (std::vector<bool>{true, true, true, false, false, false, false, false}));
    // Differential: pair 0 (IO7, IO8) is there, pair 1 lacks IO10.
    adc.mode = 1;
    for (bool& u : adc.used) u = true;
    ui.Frame([&] { HeadlessUi::InWindow([&] { adc.DoDrawEditor(); }); });
    EXPECT_EQ(std::vector<bool>(adc.used, adc.used + 4), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(analog_ios(adc.GenSetupCode()), (std::vector<int>{7, 8}));
    adc.Reset();
}

TEST_F(CedarPeripherals, AsdmChecksItsTwoAudioClocks)
{
    CASDM& asdm = Get<CASDM>("ASDM");
    EXPECT_TRUE(asdm.Available());
    EXPECT_EQ(asdm.maxClock, 12288000);
    EXPECT_EQ(asdm.Save(), "configIsr=0,isrName=asdm_isr,isrParam=NULL,enableClk=0,");
    {
        ClockedAt clock(asdm, 12288001);
        EXPECT_TRUE(asdm.DoValidate());  // gated: no check
        asdm.enableClk = true;
        for (int hz : {12288000, 11289600}) {
            clock.source.hz = hz;
            asdm.DoValidate();
        }
        EXPECT_TRUE(checks.sink.lines.empty());
        clock.source.hz = 12288001;
        EXPECT_TRUE(asdm.DoValidate());
    }
    EXPECT_EQ(checks.Errors(),
              std::vector<std::string>{"ASDM: unsupported clock frequency (12.288M or 11.2896M expected)"});
    // A reset keeps the clock and interrupt settings.
    asdm.configIsr = true;
    asdm.Reset();
    EXPECT_TRUE(asdm.enableClk);
    EXPECT_EQ(asdm.GenSetupCode(),
              "platform_set_irq_callback(PLATFORM_CB_IRQ_ASDM, (f_platform_irq_cb)asdm_isr, NULL);\n");
}

TEST(CedarAsdm, NotAvailableWithoutIo13)
{
    for (int m : {kCedarL, kCedarK}) {
        std::unique_ptr<CChip> chip = create_chip(m);
        CASDM& asdm = *dynamic_cast<CASDM*>(chip->FindPeripheral("ASDM"));
        EXPECT_FALSE(asdm.Available()) << m;
        asdm.enableClk = asdm.configIsr = true;
        ClockedAt clock(asdm, 1000);
        RecordChecks checks;
        asdm.Validate();
        EXPECT_TRUE(checks.sink.lines.empty());
        EXPECT_EQ(asdm.GenSetupCode(), "");
        asdm.enableClk = asdm.configIsr = false;
    }
}

TEST_F(CedarPeripherals, I2sRecordAndCandidates)
{
    CI2S& i2s = Get<CI2S>("I2S");
    EXPECT_EQ(i2s.maxClock, 80000000);
    // Pins -1, 24 data bits, dividers 25 and 32, both channels off.
    EXPECT_EQ(i2s.Save(), "configIsr=0,isrName=i2s_isr,isrParam=NULL,enableClk=0,"
                          "cfg=//////////8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAYAAAAGQAAACAAAAAAAAAAAAAAAP////8AAAAAAAAAAP////8.,");
    const std::vector<PinDef*>& pads = cedarPinsN().io;
    EXPECT_EQ(ios(i2s.bclkOutCandidates), ios(cedarPinCodeGen.EnumSupportedPins(21, pads)));
    EXPECT_EQ(ios(i2s.lrclkOutCandidates), ios(cedarPinCodeGen.EnumSupportedPins(22, pads)));
    EXPECT_EQ(ios(i2s.sdoutCandidates), ios(cedarPinCodeGen.EnumSupportedPins(23, pads)));
    EXPECT_EQ(ios(i2s.bclkInCandidates), ios(cedarPinCodeGen.EnumSupportedPins(107, pads)));
    EXPECT_EQ(ios(i2s.lrclkInCandidates), ios(cedarPinCodeGen.EnumSupportedPins(108, pads)));
    EXPECT_EQ(ios(i2s.sdinCandidates), ios(cedarPinCodeGen.EnumSupportedPins(109, pads)));
    EXPECT_FALSE(i2s.sdinCandidates.empty());
    i2s.cfg.rx.enableDma = i2s.cfg.tx.enableDma = 1;
    std::set<int> dma;
    i2s.CollectDmaItems(dma);
    EXPECT_EQ(dma, (std::set<int>{7, 23}));
}

TEST_F(CedarPeripherals, I2sPinCodeByRole)
{
    CI2S& i2s = Get<CI2S>("I2S");
    int din = i2s.sdinCandidates.front()->io, dout = i2s.sdoutCandidates.front()->io;
    int bclk = i2s.bclkOutCandidates.front()->io, lrclk = i2s.lrclkOutCandidates.front()->io;
    std::string selectDin = str_format("// PINCTRL_SelI2sIn(127, 127, %d)\n// PINCTRL_SetPadMux(%d, 109)\n", din, din);
    // Slave with only the data input: one input selection.
    i2s.cfg.role = 1, i2s.cfg.rx.pin = din;
    EXPECT_EQ(i2s.GenSetupCode(), selectDin);
    // A master that receives selects its data input too; the data output
    // comes first, then the clock outputs.
    i2s.cfg.role = 0, i2s.cfg.tx.pin = dout, i2s.cfg.bclkPin = bclk, i2s.cfg.lrclkPin = lrclk;
    EXPECT_EQ(i2s.GenSetupCode(), str_format("// PINCTRL_SetPadMux(%d, 23)\n// PINCTRL_SetPadMux(%d, 21)\n"
                                             "// PINCTRL_SetPadMux(%d, 22)\n",
                                             dout, bclk, lrclk) +
                                      selectDin);
    // The data input's selector field holds the pad's place among the
    // data-input pads; the clock inputs stay unconnected.
    uint32_t inCtrl3 = image[Birch::kInCtrl + 3];
    EXPECT_EQ(inCtrl3 & 0x3FF, 0x3FFu);
    EXPECT_EQ((inCtrl3 >> 10) & 0x1F, 0u);  // the first data-input pad
    // Master without pins, clocked: the configuration block and the IRQ line.
    i2s.cfg.rx.pin = i2s.cfg.tx.pin = i2s.cfg.bclkPin = i2s.cfg.lrclkPin = -1;
    i2s.enableClk = i2s.configIsr = true;
    EXPECT_EQ(i2s.GenSetupCode(), "I2S_ConfigClk(APB_I2S, 25, 32);\nI2S_ConfigIRQ(APB_I2S, 0, 0, 0, 0);\n"
                                  "I2S_DMAEnable(APB_I2S, 0, 0);\n"
                                  "I2S_Config(APB_I2S, (i2s_role_t)0, (i2s_mode_t)0, 0, 0, 0, 0, 24);\n\n"
                                  "platform_set_irq_callback(PLATFORM_CB_IRQ_I2S, (f_platform_irq_cb)i2s_isr, NULL);\n");
    // Slave clock inputs on pads that cannot carry them are left out.
    i2s.enableClk = i2s.configIsr = false;
    i2s.cfg.role = 1, i2s.cfg.bclkPin = 36;
    EXPECT_EQ(i2s.GenSetupCode(), "// PINCTRL_SelI2sIn(36, 127, 127)\n");
    i2s.Reset();
}

TEST_F(CedarPeripherals, I2sEditorKeepsTheDividerInRange)
{
    CI2S& i2s = Get<CI2S>("I2S");
    i2s.cfg.dataBits = 30;  // the LRCLK divider must be at least 33
    i2s.cfg.lrclkDivider = 32;
    HeadlessUi ui;
    open_editor_sections(true);
    ui.Frame([&] { HeadlessUi::InWindow([&] { i2s.DoDrawEditor(); }); });
    open_editor_sections(false);
    EXPECT_EQ(i2s.cfg.lrclkDivider, 33);
    i2s.Reset();
}
