#include <gtest/gtest.h>

#include "keyscan.h"
#include "periph_fixture.h"

using namespace Birch;

static FakeEmitter emitter;

TEST(BirchKeyScan, DefaultRecordAndSave)
{
    CBirchKeyScan ks(&emitter, test_pads());
    std::string cfg;
    save_record(cfg, "cfg", ks.cfg);
    EXPECT_EQ(cfg.size(), 4 + 56 + 1u);
    EXPECT_EQ(cfg.substr(4 + 54, 3), "..,");
    std::string minus20;
    for (int i = 0; i < 20; i++) minus20 += "-1|";
    EXPECT_EQ(ks.Save(), "configIsr=0,isrName=keyscan_isr,isrParam=NULL,enableClk=0,useDMA=0," + cfg + "cols=" +
                             minus20 + ",rows=" + minus20 + ",");
    EXPECT_EQ(ks.rowTabLabel, "Row Pins (Output)");
    // Birch has one direction: "cfg2" is neither written nor read.
    ks.Load("cfg2", "AQAAAA..");
    EXPECT_EQ(ks.direction, 0);
}

TEST(BirchKeyScan, RegisterLines)
{
    CBirchKeyScan ks(&emitter, test_pads());
    ks.enableClk = true;
    EXPECT_EQ(ks.GenSetupCode(), "");
    ks.cfg.run = 1;
    EXPECT_EQ(ks.GenSetupCode(), "io_write(APB_KEYSCAN_BASE + 0x00000000, 0x00000001); // 0x00000000\n");
    ks.cfg.debounceEn = 1, ks.cfg.debounceCounter = 10, ks.cfg.debounceClk = 1;
    EXPECT_EQ(ks.ComputeRegisters()[0], (1u << 30) + 10u * (1u << 21) + 0x1FFFFEu + 1u);
    ks.rowPins[0] = 3, ks.rowPins[2] = 4, ks.colPins[1] = 5, ks.colPins[3] = 6;
    ks.cfg.intScansEnd = 1, ks.cfg.scansN = 1, ks.cfg.fifoM = 0, ks.cfg.fifoTriggerLevel = 0;
    KeyScanConfig saved = ks.cfg;
    ks.cfg = KeyScanConfig{};
    ks.cfg.run = 1;
    ks.cfg.scansN = 1;
    EXPECT_EQ(ks.GenSetupCode(), "io_write(APB_KEYSCAN_BASE + 0x00000020, 0x00000000); // 0x00001210\n"
                                 "io_write(APB_KEYSCAN_BASE + 0x0000000c, 0x0000000a); // 0x00000000\n"
                                 "io_write(APB_KEYSCAN_BASE + 0x00000008, 0x00000005); // 0x00000000\n"
                                 "io_write(APB_KEYSCAN_BASE + 0x00000000, 0x00000001); // 0x00000000\n"
                                 "PadMux(3, 57)\nPadMux(4, 59)\nSelKeyScanColIn(1, 5)\nSelKeyScanColIn(3, 6)\n");
    ks.cfg = saved;
    EXPECT_EQ(ks.ComputeRegisters()[4], 64u);
    // With the clock off only the pads remain.
    ks.enableClk = false;
    EXPECT_EQ(ks.GenSetupCode(), "PadMux(3, 57)\nPadMux(4, 59)\nSelKeyScanColIn(1, 5)\nSelKeyScanColIn(3, 6)\n");
    // Wide loaded fields are cut to 32 bits, not shifted into undefined values.
    ks.cfg.debounceClk = 7, ks.cfg.debounceCounter = -1, ks.cfg.scansN = INT32_MIN;
    EXPECT_EQ(ks.ComputeRegisters()[0] >> 21, 0x7FFu);
    EXPECT_EQ(ks.ComputeRegisters()[8] >> 10, 0x3FFFFFu);
}

TEST(BirchKeyScan, ExampleSetupAndPinLists)
{
    FakeEmitter narrow;
    narrow.only[57] = {2};      // row 0: only IO2
    narrow.only[111] = {2, 3};  // column 0: IO2 or IO3
    narrow.only[112] = {};      // column 1: no pad
    for (int row = 1; row < 20; row++) narrow.only[57 + row] = {};
    CBirchKeyScan ks(&narrow, test_pads());
    ks.AutoAssignPins(true);
    EXPECT_EQ(ks.rowPins[0], 2);
    EXPECT_EQ(ks.colPins[0], 3);
    EXPECT_EQ(ks.colPins[1], -1);
    EXPECT_EQ(ks.rowPins[1], -1);
    ks.cfg.run = 1;
    ks.AutoAssignPins(false);
    EXPECT_EQ(ks.rowPins[0], -1);
    EXPECT_EQ(ks.cfg.run, 1);
    // A short list changes the first columns only; a column without pads
    // takes only -1, or the list is not read.
    ks.colPins[3] = 9;
    EXPECT_TRUE(ks.Load("cols", "4|-1|"));
    EXPECT_EQ(ks.colPins[0], 4);
    EXPECT_EQ(ks.colPins[1], -1);
    EXPECT_EQ(ks.colPins[3], 9);
    EXPECT_FALSE(ks.Load("cols", "5|7|"));
    EXPECT_EQ(ks.colPins[0], 4);
}

// The second direction, which only a family with column outputs has.
TEST(KeyScanSecondDirection, SavedAndGenerated)
{
    KeyScanPinFunctions both = {110, 48, 56, 132};
    CKeyScanBase ks(&emitter, test_pads(), 22, 8, both, "Test::CGenKeyScan<22,8>");
    EXPECT_EQ(ks.Save().find("cfg2="), ks.Save().find("cfg=") + 61);
    ks.Load("cfg2", "AQAAAA..");
    EXPECT_EQ(ks.direction, 1);
    EXPECT_EQ(ks.rowTabLabel, "Row Pins (Input)");
    EXPECT_EQ(ks.colTabLabel, "Column Pins (Output)");
    ks.rowPins[1] = 3, ks.colPins[2] = 4;
    // Row 1 is read on input function 133, the scanner's input line 23.
    EXPECT_EQ(ks.GenSetupCode(), "SelKeyScanColIn(23, 3)\nPadMux(4, 58)\n");
    ks.Reset();
    EXPECT_EQ(ks.direction, 0);
}
