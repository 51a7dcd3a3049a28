// The Cedar instances of the classes the Birch family shares: their Cedar
// pad functions, candidates and defaults, and their code through the Cedar
// emitter.
#include "alder_timer.h"
#include "cedar_fixture.h"
#include "cedar_peripherals.h"
#include "cedar_pin_caps.h"

TEST_F(CedarPeripherals, UsbPhyAndPads)
{
    // The fixture's usb member must derive from the shared CUSB type, or the cast yields null.
    EXPECT_NE(dynamic_cast<CUSB*>(&usb), nullptr);
    // With the clock still off, the setup text stays empty while the SoC init line already carries
    // phyEn and pullMode, both 1 here.
    usb.phyEn = true, usb.pullMode = 1;
    // The PHY line goes into the SoC init with or without the clock.
    EXPECT_EQ(usb.GenSocInitCode(), "SYSCTRL_USBPhyConfig(1, 1);\n\n");
    EXPECT_EQ(usb.GenSetupCode(), "");
    usb.enableClk = true;
    // rfind at position 0 is a prefix test: once clocked, the setup text starts with the commented
    // routing of IO16 and IO17 and the analog switch on IO16.
    EXPECT_EQ(usb.GenSetupCode().rfind("// PINCTRL_SelUSB(16, 17)\n// PINCTRL_EnableAnalog(16);\n", 0), 0u);
    // No clock limit: 96 MHz is merely the wrong clock.
    ClockedAt clock(usb, 96000000);
    // A wrong USB frequency is an error, not a warning, so Validate returns false with exactly one
    // error line and no warnings.
    EXPECT_FALSE(usb.Validate());
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"USB: USB clock should be 48MHz\n"});
    EXPECT_TRUE(checks.Warnings().empty());
}

TEST_F(CedarPeripherals, WatchdogTimingsAndCode)
{
    CWDT& wdt = Get<CWDT>("WDT");
    // Defaults are saved as keys in a fixed order, each followed by a comma, with table indexes 9
    // for the interrupt timeout and 7 for the reset timeout.
    EXPECT_EQ(wdt.Save(), "configIsr=0,isrName=wdt_isr,isrParam=NULL,enableClk=0,int_timeout=9,reset_timeout=7,");
    wdt.enableClk = true;
    // At 32768 Hz the default indexes draw no check lines, and the tables read 16.0000 at index 9
    // and 0.5000 at index 7.
    ClockedAt clock(wdt, 32768);
    wdt.Validate();
    EXPECT_TRUE(checks.sink.lines.empty());
    EXPECT_STREQ(wdt.intTimeoutText[9], "16.0000");
    EXPECT_STREQ(wdt.resetTimeoutText[7], "0.5000");
    // Interrupt index 0 against reset index 7 draws the aggressive-timing warning and index 15 the
    // large-IRQ warning; both collect in order across the two Validate calls.
    wdt.Load("int_timeout", "0");
    wdt.Validate();
    wdt.Load("int_timeout", "15");
    wdt.Validate();
    EXPECT_EQ(checks.Warnings(),
              (std::vector<std::string>{"WDT: Are timing settings too aggressive?", "WDT: Is IRQ timeout too large?"}));
    // Indexes past the tables are not read.
    EXPECT_FALSE(wdt.Load("int_timeout", "16"));
    EXPECT_FALSE(wdt.Load("reset_timeout", "-1"));
    EXPECT_TRUE(wdt.Load("reset_timeout", "0"));
    // With configIsr set, the enable call sits inside a debugger-attached guard and is followed by
    // the callback registration using the default isrName and isrParam.
    wdt.configIsr = true;
    EXPECT_EQ(wdt.GenSetupCode(), "if (!IS_DEBUGGER_ATTACHED())\n{\n    TMR_WatchDogEnable3((wdt_inttime_interval_t)15, "
                                  "(wdt_rsttime_interval_t)0, 1);\n}\n"
                                  "platform_set_irq_callback(PLATFORM_CB_IRQ_WDT, (f_platform_irq_cb)wdt_isr, NULL);\n");
}

TEST_F(CedarPeripherals, SwdPadsMovedAndReleased)
{
    CSWD& swd = Get<CSWD>("SWD");
    // Each SWD signal has a single candidate pad, IO4 for data and IO3 for the clock, which are
    // also the values Reset restores.
    EXPECT_EQ(ios(swd.dioCandidates), std::vector<int>{4});
    EXPECT_EQ(ios(swd.clkCandidates), std::vector<int>{3});
    EXPECT_EQ(swd.GenSetupCode(), "");
    // A clock pin of -1 still validates, but the check warns that only one pin is set.
    swd.Load("pin_clk", "-1");
    EXPECT_TRUE(swd.Validate());
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"SWD: only one SWD pin is configured"});
    // The released clock input is set to all ones; the data pad is routed.
    EXPECT_EQ(swd.GenSetupCode(), "// PINCTRL_SelSwIn(4, 255)\n// PINCTRL_SetPadMux(4, 87)\n// PINCTRL_SetPadMux(4, 2)\n");
    // Of the two bits tested in the input-control word of the register image, only the higher one
    // is set after this generation.
    EXPECT_EQ(image[Birch::kInCtrl] & 0x21, 0x20u);
    swd.Reset();
    EXPECT_EQ(swd.Save(), "configIsr=0,isrName=swd_isr,isrParam=NULL,enableClk=0,pin_dio=4,pin_clk=3,");
}

TEST_F(CedarPeripherals, SmallEditorsCarryTheirCedarNames)
{
    // The editors shared with the Birch family build their widget
    // identities from the Cedar class names.
    EXPECT_STREQ(Get<CUSB>("USB").editorFunction, "Cedar::CUSB::DoDrawEditor");
    EXPECT_STREQ(Get<CWDT>("WDT").editorFunction, "Cedar::CWDT::DoDrawEditor");
    EXPECT_STREQ(Get<CSWD>("SWD").editorFunction, "Cedar::CSWD::DoDrawEditor");
    EXPECT_STREQ(Get<CAntenna>("Antenna").editorFunction, "Cedar::CAntenna::DoDrawEditor");
}

TEST_F(CedarPeripherals, AntennaBitsPacked)
{
    CAntenna& ant = Get<CAntenna>("Antenna");
    // All eight antenna bits start unset (-1), saved as a bar-separated list with a trailing bar.
    EXPECT_EQ(ant.Save(), "pins=-1|-1|-1|-1|-1|-1|-1|-1|");
    for (int b = 0; b < 8; b++)
        EXPECT_EQ(ios(ant.bitCandidates[b]), ios(cedarPinCodeGen.EnumSupportedPins(38 + b, cedarPinsN().io))) << b;
    EXPECT_TRUE(ant.Load("pins", "-1|-1|-1|-1|-1|-1|-1|-1|21|"));  // up to eight pins, the rest dropped
    // The ninth entry, 21, was dropped, so the saved text is unchanged.
    EXPECT_EQ(ant.Save(), "pins=-1|-1|-1|-1|-1|-1|-1|-1|");
    // A shorter list fills bits from the start: bit 0 = 21, bit 1 unset, bit 2 = 20, and the
    // remaining bits are -1.
    EXPECT_TRUE(ant.Load("pins", "21|-1|20|"));
    // Only set pins appear in the array, in bit order with -1 entries skipped, and the count is
    // passed through sizeof.
    EXPECT_EQ(ant.GenSetupCode(), "{\n    static const uint8_t ant_pins[] = {21,20,};\n"
                                  "    PINCTRL_EnableAntSelPins(sizeof(ant_pins) / sizeof(ant_pins[0]), ant_pins);\n}\n");
    // CedarN has no IO20: only bit 0 is a pin use.
    chip->RunDesignCheck();
    // RunDesignCheck fills pinUses, keyed by pin index; IO21's first use carries the bit's label.
    EXPECT_EQ(chip->pinUses[chip->PinIndexOfIo(21)][0].label, "Antenna.bit[0]");
    ant.Reset();
}

TEST_F(CedarPeripherals, QdecPhases)
{
    CQDEC& qdec = Get<CQDEC>("QDEC");
    EXPECT_EQ(qdec.Save(), "configIsr=0,isrName=qdec_isr,isrParam=NULL,enableClk=0,useDMA=0,cfg=//////////8.,");
    // Phase A and phase B take pads that support functions 140 and 141.
    EXPECT_EQ(ios(qdec.phaseACandidates), ios(cedarPinCodeGen.EnumSupportedPins(140, cedarPinsN().io)));
    EXPECT_EQ(ios(qdec.phaseBCandidates), ios(cedarPinCodeGen.EnumSupportedPins(141, cedarPinsN().io)));
    // Only phase B is given a pad, so the first argument of the input selection, for phase A, is
    // 255.
    int b = qdec.phaseBCandidates.front()->io;
    qdec.cfg.phaseB = b;
    EXPECT_EQ(qdec.GenSetupCode(), str_format("// PINCTRL_SelQDECIn(255, %d)\n// PINCTRL_SetPadMux(%d, 141)\n", b, b));
}

TEST_F(CedarPeripherals, TimerOutputsUseTheCedarFunctions)
{
    CTimer& t1 = Get<CTimer>("TIMER1");
    EXPECT_EQ(t1.instance, 1);
    EXPECT_STREQ(t1.regBaseName, "APB_TMR1");
    EXPECT_EQ(t1.maxClock, 128000000);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ios(t1.outputCandidates[i]), ios(cedarPinCodeGen.EnumSupportedPins(28 + i, cedarPinsN().io)));
    // Channel 1 in mode 3: pad functions 30 and 31, used or not, clocked or
    // not; the channel text only when both.
    Birch::TimerChannelConfig& c = t1.cfg[1];
    // Mode 3 on channel 1 takes output candidates 2 and 3, which are functions 30 and 31 (28 + 2
    // and 28 + 3).
    c.mode = 3, c.outputA = t1.outputCandidates[2].front()->io, c.outputB = t1.outputCandidates[3].front()->io;
    std::string pads = str_format("// PINCTRL_SetPadMux(%d, 30)\n// PINCTRL_SetPadMux(%d, 31)\n", c.outputA, c.outputB);
    // Pads are routed even while the channel is unused and the clock is off, and the clock alone
    // adds no channel text.
    EXPECT_EQ(t1.GenSetupCode(), pads);
    t1.enableClk = true;
    EXPECT_EQ(t1.GenSetupCode(), pads);
    c.use = 1;
    // With both use and clock, the op-mode, reload and enable calls come before the pad lines,
    // with reload and prescaler at zero by default.
    EXPECT_EQ(t1.GenSetupCode(), "TMR_SetOpMode(APB_TMR1, 1, TMR_CTL_OP_MODE_16BIT_PWM, 0, 0);\n"
                                 "TMR_SetReload(APB_TMR1, 1, (0x0000u << 16) | 0x0000);\n"
                                 "TMR_Enable   (APB_TMR1, 1, (0 << 3));\n" +
                                     pads);
    chip->RunDesignCheck();
    // The design check labels output B of channel 1 with the timer, channel and side.
    EXPECT_EQ(chip->pinUses[chip->PinIndexOfIo(c.outputB)][0].label, "TIMER1.PWM[1].B");
    // A work mode past 5, read from a design, is no PWM mode: no channel
    // text, no pads, no pin uses.
    c.mode = 6;
    EXPECT_EQ(t1.GenSetupCode(), "");
    chip->RunDesignCheck();
    // A count of 0 means the pad has no entry at all in pinUses.
    EXPECT_EQ(chip->pinUses.count(chip->PinIndexOfIo(c.outputB)), 0u);
    EXPECT_EQ(ios(Get<CTimer>("TIMER0").outputCandidates[0]), ios(cedarPinCodeGen.EnumSupportedPins(24, cedarPinsN().io)));
}

TEST_F(CedarPeripherals, PwmOutputsAndCaptureInputs)
{
    CPWM& pwm = Get<CPWM>("PWM");
    EXPECT_EQ(pwm.maxClock, 128000000);
    EXPECT_EQ(ios(pwm.outputACandidates), ios(cedarPinCodeGen.EnumSupportedPins(32, cedarPinsN().io)));
    EXPECT_EQ(ios(pwm.outputBCandidates), ios(cedarPinCodeGen.EnumSupportedPins(33, cedarPinsN().io)));
    // Capture inputs may use any IO pad, with no pad-function filter.
    EXPECT_EQ(ios(pwm.captureCandidates), ios(cedarPinsN().io));
    // Channel 2's outputs take functions 36 and 37; IO0 cannot, IO2 can.
    ASSERT_TRUE(io_supports(2, 36));
    Birch::PwmChannelConfig& c = pwm.cfg[2];
    // Channel c's outputs take functions 32 + 2c and 33 + 2c, so 36 and 37 here; an #error line
    // follows the pad lines only if IO0 lacks function 37.
    c.use = 1, c.pinA = 2, c.pinB = 0;
    EXPECT_EQ(pwm.GenSetupCode(), str_format("// PINCTRL_SetPadMux(2, 36)\n// PINCTRL_SetPadMux(0, 37)\n%s",
                                             io_supports(0, 37) ? "" : "#error not supported param\n"));
    // In capture mode the pads feed capture inputs 4 and 5.
    c.mode = Birch::kPwmCaptureMode;
    // The capture text begins with the input selection: pad IO2 feeds capture input 4, that is 2 ×
    // channel 2.
    EXPECT_EQ(pwm.GenSetupCode().rfind("// PINCTRL_SelPCAPIn(4, 2)\n", 0), 0u);
}

TEST_F(CedarPeripherals, SpiRowsOfTheCedarTable)
{
    CCedarSPI& spi0 = Get<CCedarSPI>("SPI0");
    CCedarSPI& spi1 = Get<CCedarSPI>("SPI1");
    EXPECT_EQ(spi0.editorFunction, "Cedar::CSPI<36,37,38,39,40,41,127>::DoDrawEditor");
    EXPECT_EQ(spi0.sspName, "AHB_SSP0");
    EXPECT_EQ(spi1.sspName, "APB_SSP1");
    EXPECT_TRUE(spi0.highSpeedPins.empty());
    const std::vector<PinDef*>& pads = cedarPinsN().io;
    // CLK, CSn, Hold, WP, MISO, MOSI: output and input functions.
    const int functions[2][2][6] = {{{3, 4, 5, 6, 7, 8}, {89, 90, 91, 92, 93, 94}},
                                    {{9, 10, 13, 14, 11, 12}, {95, 96, 99, 100, 97, 98}}};
    // Each signal has separate output and input candidate lists, checked against the table above,
    // one row per controller.
    for (int s = 0; s < kSpiSignals; s++) {
        EXPECT_EQ(ios(spi0.outCandidates[s]), ios(cedarPinCodeGen.EnumSupportedPins(functions[0][0][s], pads))) << s;
        EXPECT_EQ(ios(spi0.inCandidates[s]), ios(cedarPinCodeGen.EnumSupportedPins(functions[0][1][s], pads))) << s;
        EXPECT_EQ(ios(spi1.outCandidates[s]), ios(cedarPinCodeGen.EnumSupportedPins(functions[1][0][s], pads))) << s;
        EXPECT_EQ(ios(spi1.inCandidates[s]), ios(cedarPinCodeGen.EnumSupportedPins(functions[1][1][s], pads))) << s;
    }
    // The first SPI on its fast pads IO36 to IO41: 96 MHz for a one-way
    // transfer, 48 MHz otherwise; the second SPI has no fast pads.
    spi0.pinCSn = 36, spi0.pinClk = 37, spi0.pinHold = 38, spi0.pinWP = 39, spi0.pinMISO = 40, spi0.pinMOSI = 41;
    spi0.transMode = 1;
    // On the fast pads a one-way transfer (transMode 1) allows 96 MHz, while mode 0 allows 48 MHz.
    EXPECT_EQ(spi0.MaxClock(), 96000000);
    spi0.transMode = 0;
    EXPECT_EQ(spi0.MaxClock(), 48000000);
    spi1.pinClk = 127;
    // SPI1 with its clock on IO127 is held to 20 MHz.
    EXPECT_EQ(spi1.MaxClock(), 20000000);
    std::string code = spi0.GenSetupCode();
    // Both selections list the pins in the order clock, CSn, hold, WP, MISO, MOSI, so 37 comes
    // before 36.
    EXPECT_EQ(code.rfind("// PINCTRL_SelSpiPins(0, 37, 36, 38, 39, 40, 41)\n"
                         "// PINCTRL_SelSpiIn(0, 37, 36, 38, 39, 40, 41)\n",
                         0),
              0u);
    // Every chosen pad supports its function, so no #error line is written.
    EXPECT_EQ(code.find("#error"), std::string::npos) << code;
    const std::string last = "// PINCTRL_SetPadMux(41, 8)\n";
    // The code ends with MOSI's pad mux: IO41 to output function 8, the sixth entry of SPI0's
    // output row.
    EXPECT_EQ(code.substr(code.size() - last.size()), last);
}

TEST_F(CedarPeripherals, KeyScanBothDirections)
{
    CCedarKeyScan& ks = Get<CCedarKeyScan>("KeyScan");
    EXPECT_EQ(ks.colPins.size(), 22u);
    EXPECT_EQ(ks.rowPins.size(), 8u);
    // There are 22 columns and 8 rows, and the DMA item is 22.
    EXPECT_EQ(ks.dmaItem, 22);
    EXPECT_EQ(ks.maxClock, 128000000);
    const std::vector<PinDef*>& pads = cedarPinsN().io;
    std::string saved = ks.Save();
    // Direction 0 is saved in cfg2, followed by the column list with every column unset (-1).
    EXPECT_NE(saved.find(",cfg2=AAAAAA..,cols=-1|"), std::string::npos) << saved;
    ks.AutoAssignPins(true);
    // AutoAssignPins fills rows and columns from their candidates; the asserts stop the test if
    // the first row or column stayed unassigned.
    ASSERT_GE(ks.rowPins[0], 0);
    ASSERT_GE(ks.colPins[0], 0);
    std::string code = ks.GenSetupCode();
    // In direction 0 rows are outputs (row 0 on function 48), while columns are inputs selected as
    // key-scan column inputs from 0.
    EXPECT_NE(code.find(str_format("// PINCTRL_SetPadMux(%d, 48)\n", ks.rowPins[0])), std::string::npos);
    EXPECT_NE(code.find(str_format("// PINCTRL_SelKeyScanColIn(0, %d)\n", ks.colPins[0])), std::string::npos);
    // "cfg2" = 1 (four bytes) loads the second direction with its lists.
    ks.Load("cfg2", "AQAAAA..");
    EXPECT_EQ(ks.direction, 1);
    // The tab labels follow the direction, naming rows as inputs and columns as outputs.
    EXPECT_EQ(ks.rowTabLabel, "Row Pins (Input)");
    EXPECT_EQ(ks.colTabLabel, "Column Pins (Output)");
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(ios(ks.rowCandidates[i]), ios(cedarPinCodeGen.EnumSupportedPins(132 + i, pads))) << i;
    for (int i = 0; i < 22; i++)
        EXPECT_EQ(ios(ks.colCandidates[i]), ios(cedarPinCodeGen.EnumSupportedPins(56 + i, pads))) << i;
    ks.AutoAssignPins(true);
    code = ks.GenSetupCode();
    // Row 0 now feeds key-scan column input 22, the slot after the 22 columns, and its pad is
    // muxed to function 132.
    EXPECT_NE(code.find(str_format("// PINCTRL_SelKeyScanColIn(22, %d)\n// PINCTRL_SetPadMux(%d, 132)\n",
                                   ks.rowPins[0], ks.rowPins[0])),
              std::string::npos)
        << code;
    EXPECT_NE(code.find(str_format("// PINCTRL_SetPadMux(%d, 56)\n", ks.colPins[0])), std::string::npos) << code;
    EXPECT_NE(ks.Save().find(",cfg2=AQAAAA..,"), std::string::npos);
    ks.Reset();
    // Reset restores direction 0 and the unassigned pins, so the saved text matches the default
    // again.
    EXPECT_EQ(ks.Save(), saved);
}

TEST_F(CedarPeripherals, RealTimeTimersWriteRtmrCalls)
{
    Alder::CTimer& rt1 = Get<Alder::CTimer>("R-TIMER1");
    EXPECT_FALSE(rt1.canBeWatchdog);
    EXPECT_EQ(rt1.maxClock, 128000000);
    // R-TIMER1 cannot act as a watchdog, and its clock gate item names RTIMER3.
    EXPECT_EQ(rt1.clockGateItem, "SYSCTRL_ITEM_APB_RTIMER3");
    // No watchdog keys in the design text, and none read.
    rt1.Load("asWdt", "1");
    // asWdt is ignored, so the saved text holds no such key.
    EXPECT_EQ(rt1.Save(), "configIsr=0,isrName=r_timer1_isr,isrParam=NULL,enableClk=0,enable=0,workMode=0,"
                          "freq=1.000000,compValue=0,enableIrq=0,");
    rt1.enableClk = rt1.enable = true;
    rt1.workMode = Alder::CTimer::kFreeRun, rt1.compareValue = 1000;
    // Free-run mode writes op mode 2 and the compare value, then reload and enable, all on
    // APB_TMR3.
    EXPECT_EQ(rt1.GenSetupCode(), "RTMR_SetOpMode(APB_TMR3, 2);\nRTMR_SetCMP(APB_TMR3, 1000);\n"
                                  "RTMR_Reload(APB_TMR3);\nRTMR_Enable(APB_TMR3);\n");
    // R-TIMER0 sits on APB_TMR2, one below R-TIMER1's APB_TMR3.
    EXPECT_STREQ(Get<Alder::CTimer>("R-TIMER0").timerBase, "APB_TMR2");
}
