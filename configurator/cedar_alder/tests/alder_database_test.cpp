// The Alder database: the six models, the three pin tables with their pin
// lists, the peripheral lists and the shared clock tree.
#include <algorithm>
#include <typeinfo>

#include "alder_chip.h"
#include "alder_clock_tree.h"
#include "alder_fixture.h"
#include "alder_peripheral_lists.h"
#include "alder_pin_tables.h"
#include "clock_nodes.h"
#include "uart.h"
#include "test_support.h"

using namespace Alder;

// Each row ties a factory index to its class, package, pin count and peripheral names, and to the
// table and list objects the chip must point at.
TEST(AlderDatabase, ModelsPackagesAndPeripheralLists)
{
    const std::vector<std::string> full = {"ADC",  "Antenna", "GPIO",   "I2C0",   "I2C1",   "PWM",   "SPI0", "SPI1",
                                           "RTC",  "TIMER0",  "TIMER1", "TIMER2", "UART0",  "UART1", "Misc"};
    std::vector<std::string> noAntenna = full;
    // Erasing index 1 drops "Antenna", which gives the peripheral list of AlderP and AlderQ.
    noAntenna.erase(noAntenna.begin() + 1);
    const struct {
        int model;
        const char* name;
        const std::type_info& type;
        ChipPackage package;
        int pins;
        // The rows hold references, so they name the very objects the table and list functions
        // return.
        const std::vector<std::string>& peripherals;
        std::vector<PinDef>& table;
        std::vector<CPeripheral*>& list;
    } rows[] = {
        {0, "AlderK", typeid(CAlderK), QFN32, 32, full, alderPins32(), alderPeripheralsKN()},
        {1, "AlderL", typeid(CAlderL), QFN40, 40, full, alderPins40(), alderPeripheralsL()},
        {2, "AlderM", typeid(CAlderM), WLCSP43, 43, full, alderPins43(), alderPeripheralsM()},
        {3, "AlderN", typeid(CAlderN), QFN32, 32, full, alderPins32(), alderPeripheralsKN()},
        {4, "AlderP", typeid(CAlderP), QFN32, 32, noAntenna, alderPins32(), alderPeripheralsP()},
        {5, "AlderQ", typeid(CAlderQ), QFN40, 40, noAntenna, alderPins40(), alderPeripheralsQ()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<CChip> chip = alder_chip(r.model);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->modelName, r.name);
        // typeid of the dereferenced pointer yields the dynamic class, so the factory must have
        // built the model's own subclass.
        EXPECT_TRUE(typeid(*chip) == r.type);
        EXPECT_EQ(chip->package->code, r.package);
        EXPECT_EQ((int)chip->pins.size(), r.pins);
        EXPECT_FALSE(chip->hasDma);
        EXPECT_EQ(names(*chip), r.peripherals);
        // The chip refers to its model's table, list and the shared tree.
        EXPECT_EQ(chip->pins[0], r.table.data());
        EXPECT_EQ(chip->peripherals, r.list);
        EXPECT_EQ(chip->blocks, alderClockBlocks());
        EXPECT_EQ((int)chip->blocks.size(), kClockBlockCount);
    }
}

TEST(AlderDatabase, OnlyAlderKAndAlderNShareTheirPeripherals)
{
    std::vector<CPeripheral*> firsts;
    // The first peripheral object stands for each model's list: equal pointers mean two models
    // share their objects.
    for (int m = 0; m < kAlderModelCount; m++) firsts.push_back(alder_chip(m)->peripherals[0]);
    for (int a = 0; a < kAlderModelCount; a++)
        for (int b = a + 1; b < kAlderModelCount; b++)
            EXPECT_EQ(firsts[a] == firsts[b], a == kAlderK && b == kAlderN) << a << " " << b;
    // AlderN is AlderK under another name: same pins, same objects.
    std::unique_ptr<CChip> k = alder_chip(kAlderK), n = alder_chip(kAlderN);
    EXPECT_EQ(k->pins, n->pins);
    EXPECT_EQ(k->peripherals, n->peripherals);
    EXPECT_EQ(k->blocks, n->blocks);
}

// Each table's row count, its 32 kHz crystal pins in table order, and its other crystal pins. Only
// the 40-pin package has a 32 kHz crystal, and the 43-pin package's crystal names carry no
// frequency.
TEST(AlderDatabase, PinTablesFollowTheirPackages)
{
    const struct {
        int table;
        size_t rows;
        std::vector<std::string> crystal32k;
        std::vector<std::string> otherCrystals;
    } tables[] = {
        {kPins32, 32, {}, {"XA_48M", "XB_48M"}},
        {kPins40, 40, {"XB_32K", "XA_32K"}, {"XA_48M", "XB_48M"}},
        {kPins43, 43, {}, {"XA", "XB"}},
    };
    for (const auto& t : tables) {
        const AlderPins& p = alder_pins(t.table);
        SCOPED_TRACE(t.table);
        // ASSERT ends the test on a wrong size, before the loop reads any rows.
        ASSERT_EQ(p.table.size(), t.rows);
        std::vector<std::string> crystal32k, crystals;
        for (size_t i = 0; i < p.table.size(); i++) {
            const PinDef& row = p.table[i];
            EXPECT_EQ(row.pinIndex, (int)i);
            if (row.kind == kPinIo) {
                EXPECT_EQ(row.name, "IO" + std::to_string(row.io));
                // An IO number must stay below the row count, because the chip indexes its pads by
                // IO number.
                EXPECT_LT(row.io, (int)t.rows);  // the chip indexes pads by IO number
            } else {
                EXPECT_EQ(row.io, -1) << row.name;
            }
            // Crystal pins are sorted by whether "32K" appears in their name, keeping table order.
            if (row.kind == kPinCrystal) (row.name.find("32K") != std::string::npos ? crystal32k : crystals).push_back(row.name);
        }
        EXPECT_EQ(crystal32k, t.crystal32k);
        EXPECT_EQ(crystals, t.otherCrystals);
    }
    // Names with digits of other kinds carry no IO number.
    const PinDef& vbat2 = alder_pins(kPins40).table[32];
    const PinDef& avss1 = alder_pins(kPins40).table[30];
    const PinDef& ain4 = alder_pins(kPins40).table[35];
    EXPECT_EQ(vbat2.name + avss1.name + ain4.name, "VBAT2AVSS1AIN4");
    EXPECT_EQ(vbat2.io + avss1.io + ain4.io, -3);
}

TEST(AlderDatabase, PinListsFollowTheirRules)
{
    // The antenna IOs in bit order. The 32-pin expectation puts -1 in IO16's place, and the loop
    // below requires a null pointer in that slot.
    const std::vector<int> antennaIos = {7, 8, 10, 11, 16, 17, 18, 19};
    const struct {
        std::vector<PinDef>& table;
        std::vector<PinDef*>&ioList, &pwmList, &antennaList;
        std::vector<int> io, pwm, antenna;
    } lists[] = {
        {alderPins32(), alderIoPins32(), alderPwmPins32(), alderAntennaPins32(),
         {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 17, 18, 19},
         {0, 1, 2, 3, 6, 7, 8, 9, 10, 11},
         {7, 8, 10, 11, -1, 17, 18, 19}},
        {alderPins40(), alderIoPins40(), alderPwmPins40(), alderAntennaPins40(),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         antennaIos},
        {alderPins43(), alderIoPins43(), alderPwmPins43(), alderAntennaPins43(),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         antennaIos},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.table.size());
        EXPECT_EQ(ios(l.ioList), l.io);
        EXPECT_EQ(ios(l.pwmList), l.pwm);
        EXPECT_EQ(ios(l.antennaList), l.antenna);
        // The same lists follow from the table itself: every pad, in IO
        // order; the pads up to IO 11; the antenna pads where they exist.
        std::vector<PinDef*> pads = make_io_pin_list(l.table.data(), (int)l.table.size());
        EXPECT_EQ(l.ioList, pads);
        std::vector<PinDef*> low;
        // The PWM list is the IO list filtered to IO 11 and below, keeping IO order.
        std::copy_if(pads.begin(), pads.end(), std::back_inserter(low), [](PinDef* d) { return d->io <= 11; });
        EXPECT_EQ(l.pwmList, low);
        // Each antenna slot holds the table's pad for that IO, or null where the package lacks it,
        // so every antenna list keeps eight slots.
        for (size_t i = 0; i < antennaIos.size(); i++) {
            auto it = std::find_if(pads.begin(), pads.end(), [&](PinDef* d) { return d->io == antennaIos[i]; });
            EXPECT_EQ(l.antennaList[i], it == pads.end() ? nullptr : *it);
        }
        // Every listed pad points into its own table and not into another model's table.
        for (PinDef* d : l.ioList) EXPECT_TRUE(d >= l.table.data() && d < l.table.data() + l.table.size());
    }
}

TEST(AlderDatabase, UartPinsBeforeTheUserChangesThem)
{
    for (int m = 0; m < kAlderModelCount; m++) {
        std::unique_ptr<CChip> chip = alder_chip(m);
        // On every model a reset UART0 starts with Tx 2 and Rx 3, and UART1 has no pins, -1 for
        // both.
        EXPECT_EQ(periph<CUart>(*chip, "UART0").pinTx, 2);
        EXPECT_EQ(periph<CUart>(*chip, "UART0").pinRx, 3);
        EXPECT_EQ(periph<CUart>(*chip, "UART1").pinTx, -1);
        EXPECT_EQ(periph<CUart>(*chip, "UART1").pinRx, -1);
    }
}

TEST(AlderDatabase, ClockTreeFrequencies)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderL);
    ClockTree& t = alder_clock();
    const char* const labels[kClockBlockCount] = {
        "Realtime\nRC", "Realtime\nCrystal", "Mux",  "Realtime\nCLK", "24M",  "48M Crystal", "HCLK (CPU)",
        "BLE",          "DIV##loopback",     "SPI0", "RTC",           "UART0", "UART1",      "SPI1",
        "I2C0",         "I2C1",              "GPIO", "PWM",           "TIMER0", "TIMER1",    "TIMER2"};
    // The labels are compared in the order of chip->blocks, which is the shared tree's block list.
    for (int i = 0; i < kClockBlockCount; i++) EXPECT_EQ(chip->blocks[i]->label, labels[i]);
    // On a reset tree HCLK runs at 48 MHz and BLE at 24 MHz, and the realtime clock takes the RC
    // source at 50 kHz.
    EXPECT_EQ(t.hclk.GetFrequency(), 48000000);
    EXPECT_EQ(t.ble.GetFrequency(), 24000000);
    EXPECT_EQ(t.realtimeClk.GetFrequency(), 50000);
    // Every gate binds to its peripheral and passes its input while that
    // peripheral's clock runs.
    for (CPeripheral* p : chip->peripherals) p->enableClk = true;
    // Each gate must be bound to the peripheral of its own label. With every clock enabled, a gate
    // passes 48 MHz to SPI0, 50 kHz to RTC and 24 MHz to the rest, and GetClock reports the same.
    for (auto& g : t.gates) {
        ASSERT_NE(g->peripheral, nullptr) << g->label;
        EXPECT_EQ(g->peripheral->name, g->label);
        int expected = g->label == "SPI0" ? 48000000 : g->label == "RTC" ? 50000 : 24000000;
        EXPECT_EQ(g->GetFrequency(), expected) << g->label;
        EXPECT_EQ(g->peripheral->GetClock(), expected);
    }
    // ADC, Antenna and Misc have no clock gate.
    for (const char* name : {"ADC", "Antenna", "Misc"}) EXPECT_EQ(chip->FindPeripheral(name)->clockGate, nullptr);
    // Index 1 selects the crystal, so the realtime clock becomes 32768 Hz, and RTC follows because
    // its gate feeds from that clock.
    t.realtimeMux.index = 1;
    EXPECT_EQ(t.realtimeClk.GetFrequency(), 32768);
    EXPECT_EQ(chip->FindPeripheral("RTC")->GetClock(), 32768);
    // Clearing UART1's enable closes its gate, so GetClock returns 0.
    chip->FindPeripheral("UART1")->enableClk = false;
    EXPECT_EQ(chip->FindPeripheral("UART1")->GetClock(), 0);
}

TEST(AlderDatabase, OnlyTheSelectorAndTheDividerSaveALine)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderP);
    std::string design = chip->Save();
    // The text after the first "\nMux=" must be exactly these two lines. So Mux is the first block
    // to save, and only Mux (index 0) and the divider (multi 1, div 2) write a line.
    std::string blockLines = design.substr(design.find("\nMux=") + 1);
    EXPECT_EQ(blockLines, "Mux=index=0,\nDIV##loopback=multi=1,div=2\n");
}
