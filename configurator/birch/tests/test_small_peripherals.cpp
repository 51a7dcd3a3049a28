// IR, PDM, comparator, RTC, QDEC, ADC, antenna, USB, watchdog and SWD.
#include <gtest/gtest.h>

#include "adc.h"
#include "antenna.h"
#include "comparator.h"
#include "i2s.h"
#include "ir.h"
#include "pdm.h"
#include "periph_fixture.h"
#include "qdec.h"
#include "rtc.h"
#include "swd.h"
#include "birch_usb.h"
#include "wdt.h"

using namespace Birch;

// One emitter for every peripheral built in this file.
static FakeEmitter emitter;

TEST(BirchIr, PinsAndIrqWithoutTheClock)
{
    CIR ir(&emitter, test_pads());
    Bench b(ir);
    ir.pinDO = 5, ir.pinWakup = 6, ir.pinDI = 7, ir.mode = 2;
    ir.configIsr = true;
    // The ISR is set up but the clock is off: the pads and the IRQ callback are written, but no IR
    // mode line; turning the clock on below puts the mode line first.
    EXPECT_EQ(ir.GenSetupCode(),
              "PadMux(5, 16)\nPadMux(6, 15)\nSelIrIn(7)\n"
              "platform_set_irq_callback(PLATFORM_CB_IRQ_IR_INT, (f_platform_irq_cb)ir_isr, NULL);\n");
    ir.enableClk = true;
    // rfind(text, 0) == 0 checks that the code begins with this text.
    EXPECT_EQ(ir.GenSetupCode().rfind("IR_CtrlSetIrMode(APB_IR, (IR_IrMode_e)2);\nPadMux(5, 16)\n", 0), 0u);
    const PinUseMap& uses = b.Uses();
    // Pin uses are keyed by pin index, so each IO number goes through PinIndexOfIo.
    EXPECT_EQ(uses.at(b.chip().PinIndexOfIo(6))[0].label, "IR.Wakeup");
    EXPECT_EQ(uses.at(b.chip().PinIndexOfIo(7))[0].direction, kUseInput);
    EXPECT_EQ(uses.at(b.chip().PinIndexOfIo(5))[0].label, "IR.OUT");
    // The saved key is spelled pinWakup, as the field is.
    EXPECT_EQ(ir.Save(), "configIsr=1,isrName=ir_isr,isrParam=NULL,enableClk=1,mode=2,pinWakup=6,pinDI=7,pinDO=5,");
}

TEST(BirchPdm, ResetAndCode)
{
    CPDM pdm(&emitter, test_pads());
    // Constructor defaults: data width 24, MCLK pin unassigned (-1), DMA item 8.
    EXPECT_EQ(pdm.cfg.i2sDataWidth, 24);
    EXPECT_EQ(pdm.cfg.mclkPin, -1);
    EXPECT_EQ(pdm.dmaItem, 8);
    pdm.enableClk = pdm.useDMA = true;
    pdm.cfg.leftChannel = pdm.cfg.hpf = 1;
    pdm.cfg.dmaTrigger = 3;
    pdm.cfg.mclkPin = 2, pdm.cfg.dmicPin = 3;
    // With useDMA set, dmaTrigger 3 gives PDM_DmaEnable(APB_PDM, 3, 1), and the MCLK and DMIC pins
    // add their pad lines after the config.
    EXPECT_EQ(pdm.GenSetupCode(), "PDM_Config(APB_PDM, 1, 0, 1, 0, 24);\nPDM_DmaEnable(APB_PDM, 3, 1);\n"
                                  "PadMux(2, 56)\nSelPdmIn(3)\n");
}

TEST(BirchComparator, RegisterValueFieldsAreMasked)
{
    // Each row pairs a config with the expected register word: row three, at the largest in-range
    // values, fills bits 0 to 14 (0x7FFF), and row two shows that the fifth value, 6, adds 0x6000
    // on its own.
    struct Case {
        ComparatorConfig cfg;
        uint32_t value;
    } cases[] = {
        {{1, {}, 0, 0, 0, 0, 0, 0, 0, 0, {}}, 0x00000001},
        {{1, {}, 0, 0, 6, 0, 0, 0, 0, 0, {}}, 0x00006001},
        {{1, {}, 7, 1, 7, 15, 3, 1, 0, 0, {}}, 0x00007FFF},
        // Loaded values wider than their fields stay inside them.
        {{1, {}, 9, 3, 9, 17, 5, 2, 0, 0, {}}, 0x00001233},
        {{1, {}, -1, 0, 0, 0, 0, 0, 0, 0, {}}, 0x0000000F},
    };
    for (const Case& c : cases) EXPECT_EQ(comparator_register(c.cfg), c.value) << c.cfg.vinP;
}

TEST(BirchComparator, MissingInputPinAndInternalReference)
{
    // The pads lack IO18, and vinP option 1 is then listed as Unavailable; vinN option 2 is also
    // Unavailable, because IO32 is not on the test chip.
    CComparator cmp(&emitter, test_pads_without({18}));
    Bench b(cmp);
    EXPECT_STREQ(cmp.vinPNames[1], "Unavailable");
    EXPECT_STREQ(cmp.vinNNames[2], "Unavailable");  // IO32 is not on the test chip
    EXPECT_STREQ(cmp.vinNNames[6], "Vbat");
    cmp.cfg.enable = 1;
    cmp.cfg.vinP = 1;
    cmp.cfg.vinN = 6;
    RecordChecks checks;
    // An unavailable input fails validation with one error, but SocInit still writes the register:
    // enable 1, vinP 1 and vinN 6 give 0x6003.
    EXPECT_FALSE(cmp.DoValidate());
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"Comparator: VinP is needed"});
    EXPECT_EQ(cmp.GenSocInitCode(), "io_write(AON2_CTRL_BASE + 0x178, 0x00006003); // 0x00000000");
    cmp.cfg.vinP = 0, cmp.cfg.vinN = 0;
    // Inputs 0 and 0 have pads, so their two analog enables come before the register write.
    EXPECT_EQ(cmp.GenSocInitCode(),
              "EnableAnalog(4)\nEnableAnalog(3)\nio_write(AON2_CTRL_BASE + 0x178, 0x00000001); // 0x00000000");
    EXPECT_EQ(cmp.GenSetupCode(), "");
    cmp.cfg.irqFalling = 1;
    // A falling-edge IRQ sets bit 0x40 in AnaCtrl; without it, setup code is empty.
    EXPECT_EQ(cmp.GenSetupCode(), "APB_SYSCTRL->AnaCtrl |= 0x00000040;");
    // Only the settings block is saved and read.
    cmp.Load("enableClk", "1");
    cmp.Load("configIsr", "1");
    // The common keys are not read for the comparator, so both flags stay false even though Load
    // was given "1".
    EXPECT_FALSE(cmp.enableClk || cmp.configIsr);
    EXPECT_EQ(cmp.Save().rfind("cfg=", 0), 0u);
}

TEST(BirchRtc, SocInitLines)
{
    CRTC rtc(&emitter);
    rtc.Reset();
    // After Reset the defaults give no SocInit code; freeRun 0 alone gives only the free-run line.
    EXPECT_EQ(rtc.GenSocInitCode(), "");
    rtc.cfg.freeRun = 0;
    EXPECT_EQ(rtc.GenSocInitCode(), "RTC_EnableFreeRun(0);\n");
    rtc.cfg.freeRun = 1;
    rtc.enableClk = true;
    rtc.cfg.days = 3, rtc.cfg.hours = 4, rtc.cfg.minutes = 5, rtc.cfg.seconds = 6;
    EXPECT_EQ(rtc.GenSocInitCode(),
              "RTC_Enable(1);\nRTC_ModifyTime(3, 4, 5, 6);\nRTC_EnableIRQ(0 | 0 | 0 | 0 | 0 | 0);\n");
    rtc.cfg.wakeOnAlarm = 1;
    rtc.cfg.alarmHour = 7;
    rtc.cfg.irqHour = rtc.cfg.irqHalfSecond = 1;
    // The IRQ mask always has six terms, each 0 or one flag; irqHour fills the second and
    // irqHalfSecond the fifth.
    EXPECT_EQ(rtc.GenSocInitCode(), "RTC_Enable(1);\nRTC_ModifyTime(3, 4, 5, 6);\nRTC_ConfigAlarm(7, 0, 0);\n"
                                    "RTC_EnableIRQ(0 | RTC_IRQ_HOUR | 0 | 0 | RTC_IRQ_HALF_SECOND | 0);\n"
                                    "RTC_EnableDeepSleepWakeupSource(1);\n");
    Bench b(rtc);
    RecordChecks checks;
    rtc.cfg.days = 40;
    // Days must be 0 to 0x1f (31), so 40 fails with one error.
    EXPECT_FALSE(rtc.DoValidate());
    EXPECT_EQ(checks.Errors(), std::vector<std::string>{"RTC: Days must be in [0..0x1f]"});
}

TEST(BirchQdec, PhaseInputsAndShortBlock)
{
    CQDEC q(&emitter, test_pads());
    // Both phases are unassigned by default, so no code is written; the expected strings show
    // phase A written as -1 when unset and phase B as 255.
    EXPECT_EQ(q.dmaItem, 5);
    EXPECT_EQ(q.GenSetupCode(), "");
    q.cfg.phaseB = 9;
    EXPECT_EQ(q.GenSetupCode(), "SelQDECIn(-1, 9)\n");
    q.cfg.phaseA = 4, q.cfg.phaseB = -1;
    EXPECT_EQ(q.GenSetupCode(), "SelQDECIn(4, 255)\n");
    // Four bytes (IO 2) change phase A only.
    EXPECT_TRUE(q.Load("cfg", "AgAAAA.."));
    EXPECT_EQ(q.cfg.phaseA, 2);
    EXPECT_EQ(q.cfg.phaseB, -1);
}

TEST(BirchAdc, SaveLoadAndClockRange)
{
    CADC adc(&emitter, test_pads_without({12}));
    // The default line lists one flag for each of the eight channels.
    EXPECT_EQ(adc.Save(), "configIsr=0,isrName=adc_isr,isrParam=NULL,enableClk=0,useDMA=0,mode=0,used=0|0|0|0|0|0|0|0|,");
    // A flag for each channel given, up to eight (those past the eighth are
    // dropped), or the list is not read.
    EXPECT_FALSE(adc.Load("used", "1|2|"));
    // "2" is not a flag, so the whole list is rejected and used[0] stays false even though the
    // first entry is 1.
    EXPECT_FALSE(adc.used[0]);
    EXPECT_TRUE(adc.Load("used", "0|0|0|0|0|0|0|1|1|"));
    EXPECT_TRUE(adc.used[7]);
    // Nine entries: the ninth is dropped, so used[7] takes the eighth entry, 0, not the trailing
    // 1.
    EXPECT_TRUE(adc.Load("used", "0|0|0|0|0|0|0|0|1|"));
    EXPECT_FALSE(adc.used[7]);
    EXPECT_FALSE(adc.used[0]);
    // A six-entry list is read; channels 0, 1 and 5 are set.
    load_line(adc, "mode=0,used=1|1|0|0|0|1|");
    EXPECT_TRUE(adc.used[0] && adc.used[1] && adc.used[5]);
    EXPECT_EQ(adc.GenSetupCode(), "EnableAnalog(7)\nEnableAnalog(8)\n");  // AIN 5 (IO12) has no pad
    // In mode 1 used[0] selects IO7 and IO8 and used[1] selects IO9 and IO10; used[5] adds nothing
    // in either mode here.
    adc.mode = 1;  // the flags now mean pairs: pair 0 (IO7, IO8), pair 1 (IO9, IO10)
    EXPECT_EQ(adc.GenSetupCode(), "EnableAnalog(7)\nEnableAnalog(8)\nEnableAnalog(9)\nEnableAnalog(10)\n");

    struct Case {
        int hz;
        bool error;
    } cases[] = {{500000, false}, {8000000, false}, {499999, true}, {8000001, true}};
    for (const Case& c : cases) {
        CADC a(&emitter, test_pads());
        Bench b(a, c.hz);
        RecordChecks checks;
        a.enableClk = true;
        // Validate returns true even when the clock-range error is recorded; the error shows only
        // in checks.
        EXPECT_TRUE(a.Validate());
        EXPECT_EQ(checks.Errors().size(), c.error ? 1u : 0u) << c.hz;
        a.enableClk = false;
        // Cleared so that the run with the clock off starts at zero messages.
        checks.sink.lines.clear();
        a.Validate();
        EXPECT_TRUE(checks.Errors().empty());
    }
}

TEST(BirchAdc, ExtraInputsOfALongerChannelList)
{
    // The third argument maps each channel to an IO, with -1 for none; channelCount follows its
    // length of 12, and channel 10 is IO20.
    CADC adc(&emitter, test_pads(), {7, 8, 9, 10, 11, 12, 13, 14, 25, -1, 20, 21});
    EXPECT_EQ(adc.channelCount, 12);
    adc.used[10] = true;
    EXPECT_EQ(adc.GenSetupCode(), "EnableAnalog(20)\n");
    EXPECT_NE(adc.Save().find("used=0|0|0|0|0|0|0|0|0|0|1|0|,"), std::string::npos);
}

TEST(BirchAntenna, ArrayOfAssignedBits)
{
    CAntenna ant(&emitter, test_pads());
    // Eight unassigned pins, each saved as -1.
    EXPECT_EQ(ant.Save(), "pins=-1|-1|-1|-1|-1|-1|-1|-1|");
    EXPECT_EQ(ant.GenSetupCode(), "");
    ant.pins[2] = 5;
    // Up to eight pins; bits beyond the value keep theirs.
    EXPECT_FALSE(ant.Load("pins", "9|-1|x|"));
    EXPECT_EQ(ant.pins[0], -1);
    EXPECT_TRUE(ant.Load("pins", "9|-1|"));
    EXPECT_EQ(ant.pins[2], 5);
    ant.Load("configIsr", "1");
    // The antenna does not read configIsr.
    EXPECT_FALSE(ant.configIsr);
    // Only assigned pins go into the array, in index order: 9 (pin 0), then 5 (pin 2).
    EXPECT_EQ(ant.GenSetupCode(), "{\n    static const uint8_t ant_pins[] = {9,5,};\n"
                                  "    PINCTRL_EnableAntSelPins(sizeof(ant_pins) / sizeof(ant_pins[0]), ant_pins);\n}\n");
}

TEST(BirchUsb, ChecksAndPhyLines)
{
    CUSB usb(&emitter);
    Bench b(usb);  // 24 MHz
    usb.phyEn = usb.enableClk = true;
    RecordChecks checks;
    EXPECT_FALSE(usb.Validate());
    // Both errors end in a newline; a 24 MHz clock gives the 48 MHz error, but no clock-limit
    // warning.
    EXPECT_EQ(checks.Errors(),
              (std::vector<std::string>{"USB: pull mode must be specified\n", "USB: USB clock should be 48MHz\n"}));
    EXPECT_TRUE(checks.Warnings().empty());  // no clock limit
    // Pull mode 5 is rejected; 1 is accepted.
    EXPECT_FALSE(usb.Load("pullMode", "5"));  // one of the four modes
    EXPECT_TRUE(usb.Load("pullMode", "1"));
    EXPECT_EQ(usb.GenSocInitCode(), "SYSCTRL_USBPhyConfig(1, 1);\n\n");
    // The USB pads are selected only while the clock is on.
    EXPECT_EQ(usb.GenSetupCode(), "SelUSB(16, 17)\n");
    usb.enableClk = false;
    EXPECT_EQ(usb.GenSetupCode(), "");
}

TEST(BirchWdt, TimingTextsAndWarnings)
{
    CWDT wdt(&emitter);
    // At a 32 kHz clock the sixteen interrupt timeouts are formatted with four decimals, from
    // 0.0020 up to 65536.0000.
    Bench b(wdt, 32768);
    wdt.enableClk = true;
    wdt.UpdateTimings();
    const char* ints[] = {"0.0020",   "0.0078",   "0.0312",    "0.0625",    "0.1250",    "0.2500",
                          "0.5000",   "1.0000",   "4.0000",    "16.0000",   "64.0000",   "256.0000",
                          "1024.0000", "4096.0000", "16384.0000", "65536.0000"};
    for (int i = 0; i < 16; i++) EXPECT_STREQ(wdt.intTimeoutText[i], ints[i]);
    EXPECT_STREQ(wdt.resetTimeoutText[0], "0.0039");
    EXPECT_STREQ(wdt.resetTimeoutText[7], "0.5000");
    struct Case {
        int intIndex;
        const char* warning;
    } cases[] = {{9, nullptr}, {3, "WDT: Are timing settings too aggressive?"}, {10, "WDT: Is IRQ timeout too large?"}};
    for (const Case& c : cases) {
        RecordChecks checks;
        wdt.int_timeout = c.intIndex;
        wdt.Validate();
        EXPECT_EQ(checks.Warnings(), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
    wdt.configIsr = true;
    // The watchdog is enabled only when no debugger is attached; the IRQ callback follows.
    EXPECT_EQ(wdt.GenSetupCode(),
              "if (!IS_DEBUGGER_ATTACHED())\n{\n    TMR_WatchDogEnable3((wdt_inttime_interval_t)10, "
              "(wdt_rsttime_interval_t)7, 1);\n}\n"
              "platform_set_irq_callback(PLATFORM_CB_IRQ_WDT, (f_platform_irq_cb)wdt_isr, NULL);\n");
}

// The indexes select table rows: an index past a table is not read.
TEST(BirchWdt, LoadedIndexesAreRowsOfTheTables)
{
    CWDT wdt(&emitter);
    wdt.Reset();
    // Index 16 is past the sixteen-row table and -3 is negative: both are rejected, and the Reset
    // values 9 and 7 stay.
    EXPECT_FALSE(wdt.Load("int_timeout", "16"));
    EXPECT_FALSE(wdt.Load("reset_timeout", "-3"));
    EXPECT_EQ(wdt.int_timeout, 9);
    EXPECT_EQ(wdt.reset_timeout, 7);
    EXPECT_TRUE(wdt.Load("int_timeout", "15"));
    EXPECT_TRUE(wdt.Load("reset_timeout", "0"));
    Bench b(wdt, 32768);
    wdt.enableClk = true;
    RecordChecks checks;
    wdt.Validate();  // reads both tables at the last and first rows
    EXPECT_EQ(checks.Warnings(), (std::vector<std::string>{"WDT: Are timing settings too aggressive?",
                                                           "WDT: Is IRQ timeout too large?"}));
}

TEST(BirchSwd, DefaultsReleaseAndOnePin)
{
    // No code at the defaults; with both pins -1 the SWD inputs are selected as 255, 255.
    CSWD swd(&emitter, test_pads());
    Bench b(swd);
    EXPECT_EQ(swd.GenSetupCode(), "");
    swd.pin_dio = swd.pin_clk = -1;
    EXPECT_EQ(swd.GenSetupCode(), "SelSwIn(255, 255)\n");
    RecordChecks checks;
    swd.Validate();
    EXPECT_TRUE(checks.Warnings().empty());
    swd.pin_dio = 4;
    swd.Validate();
    // With only DIO set, Validate warns once.
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"SWD: only one SWD pin is configured"});
    swd.Reset();
    EXPECT_EQ(swd.pin_dio, 4);
    // After Reset, DIO is IO4 and CLK is IO3.
    EXPECT_EQ(swd.pin_clk, 3);
}

TEST(BirchI2s, DefaultsPinsAndDividers)
{
    CI2S i2s(&emitter, test_pads());
    std::string cfg;
    save_record(cfg, "cfg", i2s.cfg);
    // The whole encoded record is compared, so any change to the record layout or its defaults
    // changes this text.
    EXPECT_EQ(cfg, "cfg=//////////8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAYAAAAGQAAACAAAAAAAAAAAAAAAP////8AAAAAAAAAAP////8.,");
    EXPECT_EQ(i2s.maxClock, 96000000);
    i2s.cfg.role = 1;
    i2s.cfg.rx.pin = 9;
    // The clock inputs are written as 127 (unconnected), and receive data comes from pin 9.
    EXPECT_EQ(i2s.GenSetupCode(), "SelI2sIn(127, 127, 9)\n");
    // A master that receives selects its data input; its clock inputs stay
    // unconnected.
    i2s.cfg.role = 0;
    i2s.cfg.tx.pin = 4, i2s.cfg.bclkPin = 5;
    EXPECT_EQ(i2s.GenSetupCode(), "PadMux(4, 19)\nPadMux(5, 17)\nSelI2sIn(127, 127, 9)\n");
    i2s.cfg.tx.enableDma = 1;
    std::set<int> dma;
    i2s.CollectDmaItems(dma);
    // Only the transmit DMA is on, so the single item is 23.
    EXPECT_EQ(dma, std::set<int>{23});
    // Loaded dividers of 0 or far too large give 0 Hz or a cut quotient,
    // never a division by zero or an overflow.
    EXPECT_EQ(i2s_bclk(48000000, 0), 0);
    EXPECT_EQ(i2s_lrclk(48000000, 25, -3), 0);
    EXPECT_EQ(i2s_lrclk(48000000, 2000000000, 2000000000), 0);
    // 48 MHz with 25 and 32 gives 15000 Hz, that is 48000000 / 3200.
    EXPECT_EQ(i2s_lrclk(48000000, 25, 32), 15000);
}
