/*
 * Checks the chip objects that create_chip builds for each model from kBirchK to kBirchP. It
 * covers their peripheral lists and classes, how clock gates are bound to peripherals, and that a
 * model reuses its own peripheral objects but resets them when built again. It also covers the USB
 * clock, UART and I2C setup text, how pin numbers above 255 are loaded, save and load round trips
 * of default and edited designs, and drawing with a headless UI.
 */
#include <gtest/gtest.h>

#include "birch_chip.h"
#include "birch_clock_tree.h"
#include "birch_gpio.h"
#include "birch_i2c.h"
#include "birch_io_control.h"
#include "birch_pin_tables.h"
#include "birch_uart.h"
#include "birch_usb.h"
#include "chip_factory.h"
#include "test_support.h"
#include "text_util.h"

using namespace Birch;

TEST(BirchModels, PeripheralListsInOrder)
{
    std::vector<std::string> full = {"ADC",  "Antenna", "Comparator", "EFUSE", "KeyScan", "GPIO0",  "GPIO1",
                                     "I2C0", "I2C1",    "I2S",        "IR",    "PDM",     "PWM",    "QDEC",
                                     "RTC",  "SPI0",    "SPI1",       "SWD",   "TIMER0",  "TIMER1", "TIMER2",
                                     "UART0", "UART1",  "USB",        "WDT",   "Misc"};
    // The small list drops index 6, GPIO1; models up to kBirchL expect it, and the assertion after
    // the loop confirms kBirchK has no GPIO1.
    std::vector<std::string> small = full;
    small.erase(small.begin() + 6);
    // The model constants are used as a contiguous integer range, so each value from kBirchK to
    // kBirchP must build a chip.
    for (int m = kBirchK; m <= kBirchP; m++) {
        std::unique_ptr<CChip> chip = create_chip(m);
        ASSERT_TRUE(chip) << m;
        EXPECT_NE(dynamic_cast<CBirch*>(chip.get()), nullptr);
        EXPECT_EQ(names(*chip), m <= kBirchL ? small : full) << m;
        // Each chip gets one clock block per entry of kClockBlockCount and one pin per row of its
        // model's pin table.
        EXPECT_EQ(chip->blocks.size(), (size_t)kClockBlockCount);
        EXPECT_EQ(chip->pins.size(), birch_model_pins(m)->table.size());
        EXPECT_NE(dynamic_cast<CGPIO*>(chip->FindPeripheral("GPIO0")), nullptr);
        EXPECT_NE(dynamic_cast<CBirchUart*>(chip->FindPeripheral("UART1")), nullptr);
        EXPECT_NE(dynamic_cast<CBirchI2C*>(chip->FindPeripheral("I2C1")), nullptr);
        EXPECT_NE(dynamic_cast<CUSB*>(chip->FindPeripheral("USB")), nullptr);
        EXPECT_NE(dynamic_cast<CIoControl*>(chip->FindPeripheral("Misc")), nullptr);
        // Every gate is bound to the peripheral of its label.
        for (auto& gate : birch_clock().gates) EXPECT_EQ(gate->peripheral, chip->FindPeripheral(gate->label));
        // The RTC gate is held apart from the gates list, so it is checked on its own.
        EXPECT_EQ(birch_clock().rtcGate.peripheral, chip->FindPeripheral("RTC"));
    }
    EXPECT_TRUE(dynamic_cast<CBirchK*>(create_chip(kBirchK).get()));
    EXPECT_TRUE(dynamic_cast<CBirchP*>(create_chip(kBirchP).get()));
    EXPECT_EQ(create_chip(kBirchK)->FindPeripheral("GPIO1"), nullptr);
}

TEST(BirchModels, ModelsKeepTheirOwnPeripheralsAcrossChips)
{
    std::unique_ptr<CChip> chip = create_chip(kBirchM);
    CPeripheral* uart1 = chip->FindPeripheral("UART1");
    uart1->enableClk = true;
    chip = create_chip(kBirchN);
    // Each model keeps its own UART1, so switching to kBirchN gives a different object.
    EXPECT_NE(chip->FindPeripheral("UART1"), uart1);
    chip = create_chip(kBirchM);
    // Building kBirchM again hands back the same UART1 object, but enableClk is false again:
    // creating a chip resets its peripherals' settings while keeping the objects.
    EXPECT_EQ(chip->FindPeripheral("UART1"), uart1);
    EXPECT_FALSE(uart1->enableClk);
}

TEST(BirchModels, UsbHasNoClockLimit)
{
    std::unique_ptr<CChip> chip = create_chip(kBirchP);
    CPeripheral* usb = chip->FindPeripheral("USB");
    usb->enableClk = true;
    // birch_clock() is shared global state, so this divider stays set for the rest of the run
    // unless something resets it.
    birch_clock().divUsb.div = 1;  // 336 MHz
    RecordChecks checks;
    // Validate runs while checks exists; the test expects no warning even at the full 336 MHz.
    usb->Validate();
    EXPECT_TRUE(checks.Warnings().empty());
    EXPECT_EQ(usb->GetClock(), 336000000);
}

TEST(BirchModels, UartSetupStartsWithItsPinMux)
{
    std::unique_ptr<CChip> chip = create_chip(kBirchK);
    CPeripheral* uart1 = chip->FindPeripheral("UART1");
    static_cast<CUart*>(uart1)->txEn = true;
    static_cast<CUart*>(uart1)->pinTx = 8;
    // With only TX enabled on IO8, UART1's setup is a single pad mux line selecting function 22.
    EXPECT_EQ(uart1->GenSetupCode(), "// PINCTRL_SetPadMux(8, 22)\n");
    std::string code = chip->FindPeripheral("UART0")->GenSetupCode();
    // UART0 is left at its defaults, so its input selector prints 127 for both pins, the number
    // the emitter prints for no pad, and the register writes follow it.
    EXPECT_EQ(code.rfind("// PINCTRL_SelUartIn(0, 127, 127)\n{\n    APB_UART0->Control = 0;\n", 0), 0u) << code;
}

TEST(BirchModels, LoadedPinsAreNotCutToAByte)
{
    std::unique_ptr<CChip> chip = create_chip(kBirchP);
    chip->StartCodeGeneration();
    // Loading pins 35 and 34 must keep them whole, as the setup text below names IO35 and IO34
    // again.
    EXPECT_TRUE(chip->Load("I2C0=pinSCL=35,pinSDA=34,"));
    const std::string code = chip->FindPeripheral("I2C0")->GenSetupCode();
    EXPECT_EQ(code.rfind("// PINCTRL_SelI2cIn(0, 35, 34)\n", 0), 0u) << code;
    EXPECT_NE(code.find("// PINCTRL_SetPadMux(35, 24)\n// PINCTRL_SetPadMux(34, 25)\n"), std::string::npos) << code;
    // 261 and 300 would be IO5 and IO44 as a byte. No pad has either: they
    // are told and the pins keep their values; BirchP's last pad, IO41, is
    // read whole (no model has a pad above 255).
    for (const char* line : {"I2C0=pinSCL=261,pinSDA=41,", "UART1=txEn=1,pinTx=300,"}) {
        // Each line holds two pairs: the I2C line refuses SCL=261 but reads SDA=41, and the UART
        // line reads txEn=1 but refuses pinTx=300.
        const LineRead read = chip->ReadLine(line);
        ASSERT_EQ(read.pairs.size(), 2u) << line;
        EXPECT_NE(read.pairs[0].read, read.pairs[1].read) << line;
        for (const LineRead::Pair& p : read.pairs)
            EXPECT_EQ(p.refused, p.read ? "" : "-1 (not used) or one of the IO numbers 0 to 41") << line;
    }
    // SCL still holds 35 from the first Load because 261 was refused, while SDA now holds 41.
    EXPECT_NE(chip->FindPeripheral("I2C0")->Save().find(",pinSCL=35,pinSDA=41,"), std::string::npos);
    EXPECT_NE(chip->FindPeripheral("UART1")->Save().find(",pinTx=-1,"), std::string::npos);
}

TEST(BirchModels, DefaultDesignsSurviveLoadAndSave)
{
    for (int m = kBirchK; m <= kBirchP; m++) {
        std::string text = create_chip(m)->Save();
        // round_trip loads the saved text into a fresh chip of the same model and saves it again;
        // the text must come back unchanged.
        EXPECT_EQ(round_trip(m, text), text) << m;
    }
}

TEST(BirchModels, EveryPinControlFieldSurvivesLoadAndSave)
{
    std::unique_ptr<CChip> chip = create_chip(kBirchP);
    CIoControl* misc = find_io_control(*chip);
    misc->sca = 120;
    misc->crystal32k = true;
    misc->rf_rx_en = 35;
    misc->rf_tx_en = 34;
    misc->enClkOutput = true;
    misc->clkOutputDiv = 77;
    misc->clkOutputPin = 29;
    for (size_t i = 0; i < misc->padSettings.size(); i++) {
        PadSetting& p = misc->padSettings[i];
        // Pull steps through 0 to 2, offset by the pad index, spare is forced to 0 and drive steps
        // through 0 to 3. For example, pad 0 goes from 0|1|2 to 1|0|3 and pad 1 from 1|1|3 to
        // 0|0|0.
        p.pull = (p.pull + 1 + (int)i) % 3;
        p.spare = 0;
        p.drive = (p.drive + 1) % 4;
    }
    std::string changed = chip->Save();
    EXPECT_NE(changed.find("\nMisc=sca=120,crystal32k=1,rf_rx_en=35,rf_tx_en=34,enClkOutput=1,clkOutputDiv=77,"
                           "clkOutputPin=29,0=1|0|3,1=0|0|0,2=1|0|3,3=2|0|3,"),
              std::string::npos);
    // The chip is destroyed first, so round_trip has to build its own.
    chip.reset();
    EXPECT_EQ(round_trip(kBirchP, changed), changed);
    // A new chip resets everything but the clock output.
    std::string reset = create_chip(kBirchP)->Save();
    EXPECT_NE(reset.find("\nMisc=sca=500,crystal32k=0,rf_rx_en=-1,rf_tx_en=-1,enClkOutput=1,clkOutputDiv=77,"
                         "clkOutputPin=29,0=0|1|2,1=1|1|3,"),
              std::string::npos);
}

TEST(BirchModels, EveryBoxAndEditorDraws)
{
    HeadlessUi ui;
    for (int m : {kBirchK, kBirchP}) {
        std::unique_ptr<CChip> chip = create_chip(m);
        RecordChecks checks;
        ui.DrawEverything(*chip);
        // Drawing every box is expected to leave at least one line in the checks sink.
        EXPECT_FALSE(checks.sink.lines.empty());
    }
}
