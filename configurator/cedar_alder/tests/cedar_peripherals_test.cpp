#include "cedar_fixture.h"

TEST_F(CedarPeripherals, UartDefaultsAndCandidates)
{
    EXPECT_EQ(uart0.pinRx, 2);
    EXPECT_EQ(uart0.pinTx, 1);
    EXPECT_EQ(uart0.dmaItems[0], 0);
    EXPECT_EQ(uart0.dmaItems[1], 16);
    EXPECT_EQ(uart1.pinRx, -1);
    EXPECT_EQ(uart1.dmaItems[0], 1);
    EXPECT_EQ(uart1.dmaItems[1], 17);
    EXPECT_EQ(uart1.maxClock, 128000000);
    EXPECT_TRUE(uart0.enableClk);
    EXPECT_FALSE(uart1.enableClk);
    EXPECT_EQ(ios(uart1.rxPins), ios(cedarPinCodeGen.EnumSupportedPins(103, cedarPinsN().io)));
    EXPECT_EQ(ios(uart0.ctsPins), ios(cedarPinCodeGen.EnumSupportedPins(102, cedarPinsN().io)));
    EXPECT_EQ(ios(uart1.rtsPins), ios(cedarPinCodeGen.EnumSupportedPins(18, cedarPinsN().io)));
    EXPECT_FALSE(uart0.txPins.empty());
}

TEST_F(CedarPeripherals, UartPinMux)
{
    uart0.txEn = true;
    EXPECT_EQ(PinMux(uart0), "// PINCTRL_SetPadMux(1, 15)\n// PINCTRL_SelUartIn(0, 127, 127)\n");
    // UART1's Tx pad, and nothing for its inputs.
    uart1.txEn = true, uart1.pinTx = 8;
    EXPECT_EQ(PinMux(uart1), "// PINCTRL_SetPadMux(8, 17)\n");
    uart1.txEn = false, uart1.rxEn = true, uart1.pinRx = 8;
    EXPECT_EQ(PinMux(uart1), "// PINCTRL_SelUartIn(1, 8, 127)\n// PINCTRL_SetPadMux(8, 103)\n");
    // RTS without a pin writes nothing for it; CTS and RTS on their pads.
    uart1.useRts = true;
    EXPECT_EQ(PinMux(uart1), "// PINCTRL_SelUartIn(1, 8, 127)\n// PINCTRL_SetPadMux(8, 103)\n");
    uart1.pinRts = 9, uart1.useCts = true, uart1.pinCts = 10, uart1.rxEn = false;
    EXPECT_EQ(PinMux(uart1), "// PINCTRL_SetPadMux(9, 18)\n// PINCTRL_SelUartIn(1, 127, 10)\n"
                             "// PINCTRL_SetPadMux(10, 104)\n");
    // A Tx pad that cannot carry it; the whole set-up starts with the pin mux.
    uart0.pinTx = 36;
    EXPECT_EQ(uart0.GenSetupCode().rfind("// PINCTRL_SetPadMux(36, 15)\n#error not supported param\n"
                                         "// PINCTRL_SelUartIn(0, 127, 127)\n{\n    APB_UART0->Control = 0;\n",
                                         0),
              0u);
}

TEST_F(CedarPeripherals, I2cPinsAreRouted)
{
    CCedarI2C& i2c = Get<CCedarI2C>("I2C0");
    EXPECT_EQ(i2c.dmaItem, 4);
    EXPECT_EQ(i2c.maxClock, 128000000);
    EXPECT_EQ(ios(i2c.sclPins), ios(cedarPinCodeGen.EnumSupportedPins(19, cedarPinsN().io)));
    EXPECT_EQ(ios(i2c.sdaPins), ios(cedarPinCodeGen.EnumSupportedPins(20, cedarPinsN().io)));
    EXPECT_EQ(i2c.GenSetupCode(), "");
    i2c.configIsr = true;
    i2c.pinSCL = 7, i2c.pinSDA = 9;
    EXPECT_EQ(i2c.GenSetupCode(), "// PINCTRL_SelI2cIn(0, 7, 9)\n// PINCTRL_SetPadMux(7, 105)\n"
                                  "// PINCTRL_SetPadMux(9, 106)\n// PINCTRL_SetPadMux(7, 19)\n"
                                  "// PINCTRL_SetPadMux(9, 20)\n"
                                  "platform_set_irq_callback(PLATFORM_CB_IRQ_I2C0, (f_platform_irq_cb)i2c0_isr, "
                                  "NULL);\n");
    // The pads end on their output functions with pull-ups, and the dump shows it.
    std::string dump = misc.GenSleepCode();
    EXPECT_NE(dump.find("APB_PINCTRL->PS_CTRL[0] = 0x0000029e; // 0x0000001e\n"
                        "APB_PINCTRL->PE_CTRL[0] = 0x0003829e; // 0x0003801e\n"),
              std::string::npos)
        << dump;
    // One pin alone: the other side is the no-pin byte.
    i2c.pinSCL = -1;
    EXPECT_EQ(i2c.GenSetupCode().rfind("// PINCTRL_SelI2cIn(0, 255, 9)\n", 0), 0u);
}

TEST_F(CedarPeripherals, MiscResetAndCode)
{
    // Construction leaves every pad unpulled; the reset reads the image.
    CIoControl fresh(cedarPinsN().io);
    for (const Birch::PadSetting& p : fresh.padSettings) EXPECT_EQ(p.pull, 0);
    for (const Birch::PadSetting& p : misc.padSettings) {
        int io = p.pin->io;
        EXPECT_EQ(p.pull, io >= 1 && io <= 4 ? 1 : io >= 15 && io <= 17 ? 2 : 0) << io;
        EXPECT_EQ(p.drive, io == 1 ? 3 : 2) << io;
    }
    EXPECT_EQ(misc.pinctrlResetImage, Birch::pinctrl_reset_image);
    EXPECT_EQ(misc.GenSetupCode(), "");
    EXPECT_EQ(misc.GenSleepCode(), "// dump PINCTRL registers\n");
    // The radio enables on their Cedar functions (IO6 cannot drive one,
    // though it is offered); the clock output on IO20.
    misc.rf_rx_en = 12, misc.rf_tx_en = 6;
    misc.enClkOutput = true, misc.clkOutputDiv = 2, misc.clkOutputPin = 20;
    EXPECT_EQ(misc.GenSetupCode(), "// PINCTRL_SetPadMux(12, 47)\n"
                                   "// PINCTRL_SetPadMux(6, 46)\n#error not supported param\n"
                                   "// SYSCTRL_EnableClockOutput(1, 2)\n"
                                   "io_write(APB_SYSCTRL_BASE + 0x1e0, 0x00000c02);\n"
                                   "// PINCTRL_SelClockOutput(20)\n"
                                   "// PINCTRL_SetPadMux(20, 1)\n"
                                   "io_write(APB_SYSCTRL_BASE + 0x190, 0x00000741);\n");
    // The dump covers the nine OUT_CTRL registers.
    misc.padSettings.back().drive = 3;  // IO41
    misc.clkOutputPin = 41;
    misc.rf_rx_en = misc.rf_tx_en = -1;
    misc.ResetWorkImage();
    misc.GenSetupCode();
    EXPECT_EQ(misc.GenSleepCode(), "// dump PINCTRL registers\n"
                                   "APB_PINCTRL->OUT_CTRL[8] = 0x00000400; // 0x00000000\n"
                                   "APB_PINCTRL->DR_CTRL[2] = 0x000eaaaa; // 0x000aaaaa\n");
}

TEST_F(CedarPeripherals, MiscLoadDropsWhatTheModelCannotCarry)
{
    misc.Load("rf_tx_en", "11");
    misc.Load("0", "1|1|2");
    EXPECT_EQ(misc.rf_tx_en, -1);
    // A pad list without IO6: no crystal.
    std::vector<PinDef> table = make_pin_table(8);  // IO0 to IO5
    std::vector<PinDef*> pads = io_pads(table);
    CIoControl small(pads);
    EXPECT_FALSE(small.crystalAvailable);
    small.Load("crystal32k", "1");
    EXPECT_FALSE(small.crystal32k);
}

TEST_F(CedarPeripherals, GpioCodeAndSharedSettings)
{
    Birch::GpioLowPower& lp = CGPIO::cedarLowPower;
    lp.retentionTypeA = lp.highZTypeB = true;
    // The Cedar settings are not the Birch ones.
    EXPECT_FALSE(Birch::CGPIO::birchLowPower.retentionTypeA);
    EXPECT_EQ(&gpio1.lowPower, &lp);
    gpio0.pins[3].used = true, gpio0.pins[3].direction = Birch::kGpioOutput, gpio0.pins[3].value = 1;
    EXPECT_EQ(gpio0.GenSetupCode(), "GIO_EnableRetentionGroupA(0);GIO_EnableHighZGroupB(0);"
                                    "// PINCTRL_SetPadMux(3, 0)\n");
    gpio0.enableClk = true;
    EXPECT_EQ(gpio0.GenSetupCode(), "GIO_EnableRetentionGroupA(0);GIO_EnableHighZGroupB(0);"
                                    "// PINCTRL_SetPadMux(3, 0)\n"
                                    "GIO_SetDirection((GIO_Index_t)3, (GIO_Direction_t)1);\n"
                                    "GIO_WriteValue((GIO_Index_t)3, 1);\n");
    // The set-up function ends with the register dump and the low-power lines.
    std::string code = chip->GenSetupPeripherals();
    EXPECT_NE(code.find("// dump PINCTRL registers\nAPB_PINCTRL->OUT_CTRL[0] = 0x000f4a00; // 0x056f4a00\n"
                        "APB_PINCTRL->IN_CTRL[3] = 0x01ffffff; // 0x01f17fff\n"
                        "GIO_EnableRetentionGroupA(1);\nGIO_EnableHighZGroupB(1);\n"),
              std::string::npos)
        << code;
    EXPECT_EQ(code.substr(code.size() - 56), "GIO_EnableRetentionGroupA(1);\nGIO_EnableHighZGroupB(1);\n");
    EXPECT_EQ(gpio1.GenSleepCode(), "");
    lp.retentionTypeA = lp.highZTypeB = false;
}

TEST_F(CedarPeripherals, GpioWakeupChecks)
{
    // IO9 as a DEEP-sleep wake-up on a falling edge: pulled up or not at all.
    Birch::GpioPinConfig& io9 = gpio0.pins[9];
    io9.used = true, io9.deepSleepWakeup = true, io9.wakeupMode = 3;
    gpio0.enableClk = true;
    EXPECT_NE(gpio0.GenSetupCode().find(
                  "GIO_EnableDeepSleepWakeupSource((GIO_Index_t)9, 1, 1, (pinctrl_pull_mode_t)1);\n"),
              std::string::npos);
    misc.padSettings[9].pull = 2;
    EXPECT_FALSE(gpio0.Validate());
    EXPECT_EQ(checks.Errors(),
              std::vector<std::string>{"Misc: wake-up source IO 9 should be pulled UP or not pulled in PinCtrl"});
    // DEEPER sleep set in GPIO1's editor is checked by GPIO0, under "Misc".
    checks.sink.lines.clear();
    misc.padSettings[9].pull = 0;
    gpio1.lowPower.asDeeperWakeupSource = true;
    gpio1.lowPower.retentionTypeA = true;
    EXPECT_TRUE(gpio0.Validate());
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"Misc: Type-A IO are enabled as wakeup source for DEEPER "
                                                          "sleep,\nbut no Type-A IO is configured to INPUT"});
    EXPECT_TRUE(gpio1.Validate());
    CGPIO::cedarLowPower = {};
}

TEST_F(CedarPeripherals, GpioLoadsSavedPins)
{
    EXPECT_TRUE(gpio1.Load("3", "0|1|1|0|0|0"));
    EXPECT_FALSE(gpio1.pins[3].used);
    EXPECT_EQ(gpio1.pins[3].direction, 1);
    EXPECT_EQ(gpio1.pins[3].value, 1);
    EXPECT_FALSE(gpio1.Load("3", "1|2|0|0|1"));
    EXPECT_TRUE(gpio1.Load("3", "f|2|0|0|0|0"));  // 'f' is false
    EXPECT_FALSE(gpio1.pins[3].used);
    // IO36 (Type-C) cannot wake the chip: its wake-up values are 0, and a
    // record that sets them is not read.
    int c = 15 + 1;  // IO21..IO35, then IO30 again, so IO36 is the 17th record
    ASSERT_EQ(gpio1.pins[c].pin->io, 36);
    EXPECT_FALSE(gpio1.Load(std::to_string(c), "1|0|0|0|1|2"));
    EXPECT_FALSE(gpio1.pins[c].used);
    EXPECT_TRUE(gpio1.Load(std::to_string(c), "1|0|0|0|0|0"));
    EXPECT_TRUE(gpio1.pins[c].used);
    EXPECT_FALSE(gpio1.pins[c].deepSleepWakeup);
    EXPECT_EQ(gpio1.pins[c].wakeupMode, 0);
}
