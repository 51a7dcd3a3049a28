/*
 * Tests the Birch Misc pad-control block, CIoControl. It covers reset pulls and drives, the pad
 * candidates derived from a model's pad list, saving and loading its design line, the pinctrl
 * reset image and clock-output route table, generated setup and sleep code, and its checks and pin
 * uses. Pads builds an IO pad list for each test. The code tests point the global pinctrl image at
 * the block's working copy and restore the previous pointer afterwards.
 */
#include <gtest/gtest.h>

#include <map>

#include "birch_io_control.h"
#include "birch_pin_code_gen.h"
#include "test_support.h"
#include "text_util.h"

using namespace Birch;

// IO pads with the given numbers, in that order (sorted by the caller).
struct Pads {
    explicit Pads(std::vector<int> ios)
    {
        // Each pad is named IO<n> and takes its list index as the third field and n as its IO
        // number.
        for (size_t i = 0; i < ios.size(); i++)
            table.push_back({str_format("IO%d", ios[i]), kPinIo, (int)i, ios[i]});
        // Pointers are taken only after table is complete, so growing table cannot move the pads
        // under them.
        for (PinDef& p : table) list.push_back(&p);
    }
    std::vector<PinDef> table;
    std::vector<PinDef*> list;
};

TEST(BirchMisc, ResetPullsAndDrives)
{
    Pads pads(range(0, 41));
    CIoControl misc(pads.list);
    misc.Reset();
    EXPECT_EQ(misc.sca, 500);
    for (const PadSetting& p : misc.padSettings) {
        int io = p.pin->io;
        // IO1–IO4 reset to pull 1, IO15–IO17 to pull 2 and the rest to 0; only IO1 drives at 3.
        int pull = io >= 1 && io <= 4 ? 1 : io >= 15 && io <= 17 ? 2 : 0;
        EXPECT_EQ(p.pull, pull) << io;
        EXPECT_EQ(p.drive, io == 1 ? 3 : 2) << io;
        EXPECT_EQ(p.spare, 1);
    }
    EXPECT_TRUE(misc.crystalAvailable);
    // Clock-output settings are neither set by the constructor nor by Reset.
    misc.enClkOutput = true, misc.clkOutputPin = 9;
    misc.Reset();
    EXPECT_TRUE(misc.enClkOutput);
    EXPECT_EQ(misc.clkOutputPin, 9);
}

TEST(BirchMisc, CandidatesFollowTheModelsPads)
{
    Pads pads({0, 2, 4, 5, 7, 11, 16, 34, 35, 37});
    CIoControl misc(pads.list);
    auto ios = [](const std::vector<PinDef*>& l) {
        std::vector<int> v;
        for (PinDef* p : l) v.push_back(p->io);
        return v;
    };
    // Only pads in the model's list become candidates, in list order: of the pads given here, RF
    // Tx may use IO4, 5, 7, 34 and 35.
    EXPECT_EQ(ios(misc.rfTxCandidates), (std::vector<int>{4, 5, 7, 34, 35}));
    EXPECT_EQ(ios(misc.rfRxCandidates), (std::vector<int>{11, 16, 34, 35}));
    EXPECT_EQ(ios(misc.clkOutputCandidates), (std::vector<int>{0, 2, 7, 11, 16, 34, 35, 37}));
    // None of these pads serves the crystal, so the crystal is marked unavailable.
    EXPECT_FALSE(misc.crystalAvailable);
}

TEST(BirchMisc, SaveAndLoad)
{
    Pads pads({1, 2, 3});
    CIoControl misc(pads.list);
    misc.Reset();
    // Pads are saved by list index, pull first and drive last: after Reset, IO1 saves 1|1|3 and
    // IO2 saves 1|1|2.
    EXPECT_EQ(misc.Save(), "sca=500,crystal32k=0,rf_rx_en=-1,rf_tx_en=-1,enClkOutput=0,clkOutputDiv=0,"
                           "clkOutputPin=0,0=1|1|3,1=1|1|2,2=1|1|2,");
    // No crystal pads: a saved crystal is dropped.
    EXPECT_TRUE(misc.Load("crystal32k", "1"));
    EXPECT_FALSE(misc.crystal32k);
    EXPECT_FALSE(misc.Load("crystal32k", "2"));
    // A pad is keyed by its number alone; its values set the fields they
    // give, each in its range, or none of them, and values past the third
    // are dropped; a pad past the list is no key.
    EXPECT_TRUE(misc.Load("1", "0|7|3|9"));
    EXPECT_TRUE(misc.Load("2", "2|1"));
    // Refused, in order: a prefixed key, a non-number, pull 3, drive 4, index 3 past the three
    // pads, and a non-numeric key. None of them changes the saved line.
    const std::pair<const char*, const char*> notRead[] = {
        {"pad2", "0|1|1"}, {"2", "1|x"}, {"2", "3|1|1"}, {"2", "0|1|4"}, {"3", "0|0|0"}, {"-", "0|0|0"},
    };
    for (const auto& [key, value] : notRead) EXPECT_FALSE(misc.Load(key, value)) << key << "=" << value;
    EXPECT_EQ(misc.Save(),
              "sca=500,crystal32k=0,rf_rx_en=-1,rf_tx_en=-1,enClkOutput=0,clkOutputDiv=0,"
              "clkOutputPin=0,0=1|1|3,1=0|7|3,2=2|1|2,");
}

// An RF enable output is -1 or one of the pads that can carry it.
TEST(BirchMisc, RfOutputsAreOnlyThePadsThatCarryThem)
{
    Pads pads(range(0, 17));
    CIoControl misc(pads.list);
    misc.Reset();
    EXPECT_TRUE(misc.Load("crystal32k", "1"));
    EXPECT_TRUE(misc.crystal32k);
    // IO11 cannot carry RF Tx here, while IO9 can; IO12 is accepted for RF Rx.
    EXPECT_FALSE(misc.Load("rf_tx_en", "11"));
    EXPECT_TRUE(misc.Load("rf_rx_en", "12"));
    EXPECT_TRUE(misc.Load("rf_tx_en", "9"));
    EXPECT_EQ(misc.rf_tx_en, 9);
    EXPECT_EQ(misc.rf_rx_en, 12);
    // -1 is accepted and clears the output.
    EXPECT_TRUE(misc.Load("rf_tx_en", "-1"));
    EXPECT_EQ(misc.rf_tx_en, -1);
}

TEST(BirchMisc, ResetImage)
{
    const std::map<int, uint32_t> nonZero = {
        {0, 0x056F4A00},  {1, 0x00000002},  {3, 0x08E00000},  {4, 0x00001547},  {16, 0x01FFFC64},
        {17, 0x01FFFFFF}, {18, 0x01FFFFFF}, {19, 0x01F17FFF}, {20, 0x01FFFFFF}, {21, 0x0000FFFF},
        {22, 0x000003FF}, {23, 0x1AAAF800}, {25, 0x0FFFFFE3}, {26, 0x3FFFFFFF}, {32, 0x0003801E},
        {34, 0x0000001E}, {66, 0xAAAAAAAA}, {67, 0xAAAAAAAA}, {68, 0x000AAAAA}, {69, 0x00000B0B},
        {70, 0x0B0B0B0B}, {71, 0x00000007}};
    // Every word not listed in nonZero must reset to 0.
    for (int w = 0; w < kPinctrlWords; w++) {
        auto it = nonZero.find(w);
        EXPECT_EQ(pinctrl_reset_image[w], it == nonZero.end() ? 0u : it->second) << w;
    }
    Pads pads({5, 6});
    CIoControl misc(pads.list);
    // The block's reset image equals the shared table whatever pads the block was built with.
    EXPECT_EQ(misc.pinctrlResetImage, pinctrl_reset_image);
}

TEST(BirchMisc, ClockOutputRoutes)
{
    const std::pair<int, uint32_t> values[] = {
        {36, 0x5b},    {37, 0x5b},    {0, 0x5b},     {9, 0x605b},   {18, 0xc05b},  {27, 0x1205b},
        {20, 0x741},   {2, 0x8741},   {11, 0xc741},  {29, 0x10741}, {16, 0x7c1},   {7, 0x67c1},
        {25, 0x87c1},  {34, 0x37c1},  {17, 0x8c1},   {8, 0x68c1},   {26, 0x88c1},  {35, 0x38c1},
    };
    // values lists the table in order, so position i also checks each route's IO.
    for (int i = 0; i < kClockOutputRoutes; i++) {
        EXPECT_EQ(clock_output_routes[i].io, values[i].first);
        EXPECT_EQ(clock_output_routes[i].Value(), values[i].second) << values[i].first;
    }
    // IO5 has no route.
    EXPECT_EQ(find_clock_output_route(5), nullptr);
}

// Generation against a working image of its own.
struct BirchMiscCode : ::testing::Test {
    void SetUp() override
    {
        // The previous pointer is kept so TearDown restores it rather than leave it pointing into
        // this fixture.
        saved = birch_pinctrl_image;
        misc.Reset();
        misc.ResetWorkImage();
        birch_pinctrl_image = &misc.pinctrlWorkImage;
    }
    void TearDown() override { birch_pinctrl_image = saved; }
    Pads pads{range(0, 41)};
    CIoControl misc{pads.list};
    PinctrlImage* saved = nullptr;
};

TEST_F(BirchMiscCode, ResetSettingsChangeNoRegister)
{
    // With every pad at its reset value no register write is generated, and the sleep dump holds
    // only its header.
    EXPECT_EQ(misc.GenSetupCode(), "");
    EXPECT_EQ(misc.GenSleepCode(), "// dump PINCTRL registers\n");
}

TEST_F(BirchMiscCode, PadsRfAndClockOutput)
{
    misc.padSettings[1].drive = 0;   // IO1 stores the strength with bit 0 inverted
    misc.padSettings[5].pull = 1;
    misc.padSettings[33].pull = 2;
    misc.padSettings[40].drive = 3;
    misc.rf_rx_en = 11, misc.rf_tx_en = 5;
    // 0x10005 reaches the comment as (1, 5): the part from bit 16 up, and the low 16 bits.
    misc.enClkOutput = true, misc.clkOutputDiv = 0x10005, misc.clkOutputPin = 9;
    // The RF pads get commented pad-mux lines. IO9's route write to 0x190 carries 0x605b, the
    // value listed for IO9 in the route table.
    EXPECT_EQ(misc.GenSetupCode(), "// PINCTRL_SetPadMux(11, 55)\n"
                                   "// PINCTRL_SetPadMux(5, 54)\n"
                                   "// SYSCTRL_EnableClockOutput(1, 5)\n"
                                   "io_write(APB_SYSCTRL_BASE + 0x1e0, 0x00000c05);\n"
                                   "// PINCTRL_SelClockOutput(9)\n"
                                   "// PINCTRL_SetPadMux(9, 1)\n"
                                   "io_write(APB_SYSCTRL_BASE + 0x190, 0x0000605b);\n");
    std::string dump = misc.GenSleepCode();
    EXPECT_EQ(dump.rfind("// dump PINCTRL registers\nAPB_PINCTRL->OUT_CTRL[1] = 0x", 0), 0u);
    // Each dump line gives the new register value, with the reset-image word in the trailing
    // comment. For example, PE_CTRL[0]'s 0x0003801e is word 32 and DR_CTRL[0]'s 0xaaaaaaaa is word
    // 66.
    EXPECT_NE(dump.find("APB_PINCTRL->PS_CTRL[0] = 0x0000003e; // 0x0000001e\n"
                        "APB_PINCTRL->PE_CTRL[0] = 0x0003803e; // 0x0003801e\n"
                        "APB_PINCTRL->PE_CTRL[1] = 0x00000002; // 0x00000000\n"
                        "APB_PINCTRL->DR_CTRL[0] = 0xaaaaaaa6; // 0xaaaaaaaa\n"
                        "APB_PINCTRL->DR_CTRL[2] = 0x000baaaa; // 0x000aaaaa\n"),
              std::string::npos)
        << dump;
    // A pin outside the route table gets the comment and the pad, no write.
    misc.rf_rx_en = misc.rf_tx_en = -1;
    misc.padSettings[1].drive = 3;
    misc.clkOutputPin = 5;
    std::string text = misc.GenSetupCode();
    EXPECT_NE(text.find("// PINCTRL_SelClockOutput(5)\n// PINCTRL_SetPadMux(5, 1)\n"), std::string::npos);
    // IO5 has no route, so nothing is written to 0x190.
    EXPECT_EQ(text.find("0x190"), std::string::npos);
}

TEST(BirchMisc, ChecksAndPinUses)
{
    Pads pads(range(0, 29));
    CIoControl misc(pads.list);
    TestChip t(kBirchModel, {&misc});
    misc.Reset();
    RecordChecks checks;
    misc.sca = 9;
    // A too-small SCA is a warning, not an error, so Validate still passes.
    EXPECT_TRUE(misc.Validate());
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"Misc: SCA is too small."});
    misc.crystal32k = true, misc.rf_tx_en = 8, misc.enClkOutput = true, misc.clkOutputPin = 7;
    PinUseMap uses;
    misc.CollectPins(uses);
    // The test chip has IOn on package pin n + 2.
    ASSERT_EQ(uses.size(), 4u);
    EXPECT_EQ(uses[7][0].label, "32.768kHz Crystal In");
    EXPECT_EQ(uses[7][0].direction, kUseAnalogIn);
    EXPECT_EQ(uses[8][0].direction, kUseCrystalOut);
    EXPECT_EQ(uses[9][0].label, "Clock Output");
    EXPECT_EQ(uses[10][0].label, "RF.TxEn");
}
