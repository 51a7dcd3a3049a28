/*
 * Checks each of the four Cedar models as the factory builds it: its peripheral list and their
 * classes, clock gates and pin code generator; its pin tables, pad banks and package; the pad type
 * of every GPIO pad; that saved designs reload to the same text; and that the whole UI draws and
 * the code file carries the register dump. Every test makes its own chips with create_chip and
 * reaches peripherals through FindPeripheral by name.
 */
#include <gtest/gtest.h>

#include <map>

#include "alder_timer.h"
#include "cedar_chip.h"
#include "cedar_clock_tree.h"
#include "cedar_gpio.h"
#include "cedar_i2c.h"
#include "cedar_io_control.h"
#include "cedar_peripheral_lists.h"
#include "cedar_peripherals.h"
#include "cedar_pin_code_gen.h"
#include "cedar_pin_tables.h"
#include "cedar_uart.h"
#include "chip_factory.h"
#include "test_support.h"
#include "text_util.h"

using namespace Cedar;

TEST(CedarModels, PeripheralListsInOrder)
{
    // The list is compared whole and in order, so adding, dropping or moving a peripheral in any
    // model's list fails here; Misc sits last, after WDT.
    const std::vector<std::string> list = {"ADC",      "Antenna",  "ASDM",   "KeyScan", "GPIO0", "GPIO1",
                                           "I2C0",     "I2S",      "PWM",    "QDEC",    "R-TIMER0",
                                           "R-TIMER1", "SPI0",     "SPI1",   "SWD",     "TIMER0",
                                           "TIMER1",   "UART0",    "UART1",  "USB",     "WDT",   "Misc"};
    for (int m : {kCedarL, kCedarM, kCedarN, kCedarK}) {
        std::unique_ptr<CChip> chip = create_chip(m);
        ASSERT_TRUE(chip) << m;
        EXPECT_EQ(names(*chip), list) << m;
        // Every model gets the full set of clock blocks, not only those its peripherals use.
        EXPECT_EQ(chip->blocks.size(), (size_t)kClockBlockCount);
        EXPECT_NE(dynamic_cast<CGPIO*>(chip->FindPeripheral("GPIO1")), nullptr);
        EXPECT_NE(dynamic_cast<CCedarI2C*>(chip->FindPeripheral("I2C0")), nullptr);
        EXPECT_NE(dynamic_cast<CCedarUart*>(chip->FindPeripheral("UART1")), nullptr);
        EXPECT_NE(dynamic_cast<CUSB*>(chip->FindPeripheral("USB")), nullptr);
        EXPECT_NE(dynamic_cast<Alder::CTimer*>(chip->FindPeripheral("R-TIMER0")), nullptr);
        EXPECT_NE(dynamic_cast<CCedarKeyScan*>(chip->FindPeripheral("KeyScan")), nullptr);
        EXPECT_NE(dynamic_cast<CCedarSPI*>(chip->FindPeripheral("SPI1")), nullptr);
        EXPECT_NE(dynamic_cast<CIoControl*>(chip->FindPeripheral("Misc")), nullptr);
        // The 17 gates find their peripherals; five peripherals have none.
        for (auto& gate : cedar_clock().gates) EXPECT_EQ(gate->peripheral, chip->FindPeripheral(gate->label));
        for (const char* name : {"Antenna", "GPIO0", "GPIO1", "SWD", "Misc"})
            EXPECT_EQ(chip->FindPeripheral(name)->clockGate, nullptr) << name;
        // Compared by address: each peripheral points at the one shared Cedar generator object.
        for (CPeripheral* p : chip->peripherals) EXPECT_EQ(p->pinCodeGen, (const CPinCodeGen*)&cedarPinCodeGen);
    }
    EXPECT_TRUE(dynamic_cast<CCedarL*>(create_chip(kCedarL).get()));
    EXPECT_TRUE(dynamic_cast<CCedarM*>(create_chip(kCedarM).get()));
    EXPECT_TRUE(dynamic_cast<CCedarN*>(create_chip(kCedarN).get()));
    EXPECT_TRUE(dynamic_cast<CCedarK*>(create_chip(kCedarK).get()));
    // CedarL and CedarM share their objects; CedarN and CedarK own theirs.
    EXPECT_EQ(create_chip(kCedarL)->FindPeripheral("UART1"), create_chip(kCedarM)->FindPeripheral("UART1"));
    EXPECT_NE(create_chip(kCedarN)->FindPeripheral("UART1"), create_chip(kCedarK)->FindPeripheral("UART1"));
}

TEST(CedarModels, PinTablesAndLists)
{
    ModelPins& lm = cedarPinsLM();
    EXPECT_EQ(lm.table.size(), 24u);
    // CedarL and CedarM have 11 pads, all in bank 0, so bank 1 stays empty.
    EXPECT_EQ(ios(lm.io), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 10, 16, 17, 18}));
    EXPECT_EQ(ios(lm.bank0), ios(lm.io));
    EXPECT_TRUE(lm.bank1.empty());
    ModelPins& k = cedarPinsK();
    EXPECT_EQ(k.table.size(), 24u);
    EXPECT_EQ(ios(k.bank0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18}));
    EXPECT_EQ(ios(k.bank1), (std::vector<int>{21, 22}));
    ModelPins& n = cedarPinsN();
    ASSERT_EQ(n.table.size(), 56u);
    EXPECT_EQ(ios(n.bank0), range(0, 19));
    std::vector<int> bank1 = range(21, 41);
    // The range puts IO30 at index 9; inserting at index 10 lists IO30 a second time right after
    // it, as the table does.
    bank1.insert(bank1.begin() + 10, 30);
    EXPECT_EQ(ios(n.bank1), bank1);
    // 42 entries: bank 0 plus bank 1 with its repeated IO30.
    EXPECT_EQ(n.io.size(), 42u);
    EXPECT_EQ(ios(n.ioPads), ios(n.io));
    // Rows 4, 48, 51 and 52 of the CedarN table are not IO pads; their kinds say what they are.
    EXPECT_EQ(n.table[4].name, "TM");
    EXPECT_EQ(n.table[4].kind, kPinNc);
    EXPECT_EQ(n.table[48].kind, kPinCrystal);
    EXPECT_EQ(n.table[52].kind, kPinAntenna);
    EXPECT_EQ(n.table[51].kind, kPinGround);
    EXPECT_EQ(k.table[2].kind, kPinControl);
    // The second "IO30" row (position 26) is the chip's IO30.
    std::unique_ptr<CChip> chipN = create_chip(kCedarN);
    EXPECT_EQ(chipN->PinIndexOfIo(30), 26);
    // CedarN has no IO20 row, so the lookup gives -1.
    EXPECT_EQ(chipN->PinIndexOfIo(20), -1);
    // CedarM: the 24 rows on a 32-pin package, the rest not connected.
    std::unique_ptr<CChip> chipM = create_chip(kCedarM);
    ASSERT_EQ(chipM->pins.size(), 32u);
    EXPECT_EQ(chipM->pins[23]->name, "RSTB");
    for (int i = 24; i < 32; i++) {
        EXPECT_EQ(chipM->pins[i]->name, "NC");
        EXPECT_EQ(chipM->pins[i]->io, -1);
    }
    // CedarL gets no NC padding: its pins are just the 24 table rows.
    EXPECT_EQ(create_chip(kCedarL)->pins.size(), 24u);
}

TEST(CedarModels, PadTypes)
{
    std::unique_ptr<CChip> chip = create_chip(kCedarN);
    // Keyed by IO number; an IO no bank lists would read an empty name below and fail its check.
    std::map<int, std::string> typeNames;
    for (const char* bank : {"GPIO0", "GPIO1"})
        for (const Birch::GpioPinConfig& p : static_cast<CGPIO*>(chip->FindPeripheral(bank))->pins)
            typeNames[p.pin->io] = p.typeName;
    for (int io : {0, 5, 6, 21, 22, 23, 32, 33}) EXPECT_EQ(typeNames[io], "Type-A") << io;
    for (int io : {1, 4, 7, 19, 24, 31, 34, 35}) EXPECT_EQ(typeNames[io], "Type-B + Wake-up") << io;
    for (int io : range(36, 41)) EXPECT_EQ(typeNames[io], "Type-C") << io;
    // GPIO1 holds Type-A pads (IO21 to IO23, IO32, IO33), so it reports having them.
    EXPECT_TRUE(static_cast<CGPIO*>(chip->FindPeripheral("GPIO1"))->hasTypeA);
}

TEST(CedarModels, DesignsSurviveLoadAndSave)
{
    for (int m : {kCedarL, kCedarM, kCedarN, kCedarK}) {
        // A fresh chip's saved text must come back unchanged after round_trip loads it into a new
        // chip of the same model.
        std::string text = create_chip(m)->Save();
        EXPECT_EQ(round_trip(m, text), text) << m;
    }
    std::unique_ptr<CChip> chip = create_chip(kCedarK);
    // Each Load call takes one peripheral record of comma-ended key=value pairs; a GPIO pin's
    // value is six fields split by '|'.
    chip->Load("UART1=enableClk=1,txEn=1,pinTx=8,baud=9600,");
    chip->Load("I2C0=enableClk=1,pinSCL=7,pinSDA=9,");
    chip->Load("GPIO1=enableClk=1,1=1|1|1|0|0|0,");
    chip->Load("Misc=sca=90,rf_rx_en=12,0=2|1|3,");
    chip->Load("PLL=enable=1,loop=64,div_pre=5,div_output=1");
    std::string changed = chip->Save();
    // The saved GPIO1 line also holds the keys never loaded (configIsr, isrName, isrParam, pin 0),
    // so Save writes every setting, not only the changed ones.
    EXPECT_NE(changed.find("\nGPIO1=configIsr=0,isrName=gpio1_isr,isrParam=NULL,enableClk=1,0=0|0|0|0|0|0,"
                           "1=1|1|1|0|0|0,\n"),
              std::string::npos);
    chip.reset();
    EXPECT_EQ(round_trip(kCedarK, changed), changed);
}

TEST(CedarModels, EveryBoxAndEditorDraws)
{
    HeadlessUi ui;
    for (int m : {kCedarM, kCedarN}) {
        std::unique_ptr<CChip> chip = create_chip(m);
        RecordChecks checks;
        // RecordChecks gathers the messages the drawing raises; each model must raise at least
        // one.
        ui.DrawEverything(*chip);
        EXPECT_FALSE(checks.sink.lines.empty());
        // The generated file must contain the PINCTRL register dump header even for an unchanged
        // chip.
        std::string code = chip->GenCodeFile();
        EXPECT_NE(code.find("// dump PINCTRL registers\n"), std::string::npos);
    }
}
