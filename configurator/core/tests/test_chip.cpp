/*
 * Tests the chip factory and CChip on the test family, whose peripherals and clock blocks are
 * shared objects reached through objects(). create_chip builds the chip for a model row, puts
 * those objects back at their defaults and binds them to the new chip. The tests then change
 * fields directly and check pin tables, Save and Load lines, and view arithmetic.
 */
#include <gtest/gtest.h>

#include <memory>

#include "chip_factory.h"
#include "chip_models.h"
#include "test_family.h"
#include "test_support.h"
#include "text_util.h"

using TestFamily::objects;

TEST(ChipFactory, RowsAndMissingFamilies)
{
    // Rows outside the model table give null.
    EXPECT_EQ(create_chip(15), nullptr);
    EXPECT_EQ(create_chip(-1), nullptr);
    // The test family stands in for Birch and Cedar; Alder is not built.
    EXPECT_EQ(create_chip(3), nullptr);
    // A row whose family is not in this program also gives null, and leaves a message that
    // chip_factory_error returns.
    EXPECT_EQ(chip_factory_error(), "the Alder family (model AlderN) is not part of this program");
    std::unique_ptr<CChip> chip(create_chip(8));
    ASSERT_TRUE(chip);
    // A successful create clears that message again.
    EXPECT_EQ(chip_factory_error(), "");
    EXPECT_EQ(chip->modelName, "BirchM");
    EXPECT_EQ(chip->package->code, QFN48);
    EXPECT_EQ(chip->pins.size(), 48u);
    EXPECT_EQ(chip->Family(), kFamilyBirch);
}

TEST(ChipFactory, NewChipStartsFromDefaults)
{
    std::unique_ptr<CChip> chip(create_chip(6));
    objects().uart1.baud = 9600;
    objects().pll.loop = 12;
    // Creating a chip, even for another model row, resets the shared objects: the baud and loop
    // set through the previous chip are back at 115200 and 70.
    chip = create_chip(7);
    EXPECT_EQ(objects().uart1.baud, 115200);
    EXPECT_EQ(objects().pll.loop, 70);
    EXPECT_EQ(chip->peripherals.size(), 5u);
    EXPECT_EQ(chip->blocks.size(), 12u);
    EXPECT_TRUE(chip->hasDma);
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 170);
    EXPECT_FLOAT_EQ(chip->originClockTree.x, 100);
    EXPECT_EQ(objects().gUart1.peripheral, &objects().uart1);
    EXPECT_EQ(objects().uart1.chip, chip.get());
}

TEST(ChipFactory, RegistrationPerModel)
{
    // register_chip_model replaces the builder for one row; the test-family chip built for row 0
    // takes that row's model name.
    register_chip_model(0, [](int m) -> std::unique_ptr<CChip> { return std::make_unique<TestFamily::Chip>(m); });
    std::unique_ptr<CChip> chip(create_chip(0));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->modelName, "AlderK");
    // Registering null removes the builder, so the row gives null again.
    register_chip_model(0, nullptr);
    EXPECT_EQ(create_chip(0), nullptr);
}

TEST(Chip, ShortPinTableEndsInNcPins)
{
    // Twenty table entries against a 32-pin package.
    std::vector<PinDef> table = make_pin_table(20);
    std::vector<CPeripheral*> none;
    std::vector<ClockBlock*> noBlocks;
    CChip chip(kBirchModel, QFN32, table.data(), none.data(), 0, noBlocks.data(), 0, (int)table.size());
    // The chip pads the package out with NC pins, each with pinIndex equal to its position.
    ASSERT_EQ(chip.pins.size(), 32u);
    EXPECT_EQ(chip.pins[19]->name, "IO17");
    EXPECT_EQ(chip.pins[20]->name, "NC");
    EXPECT_EQ(chip.pins[31]->pinIndex, 31);
    EXPECT_EQ(chip.pins[31]->kind, kPinNc);
    // PinIndexOfIo maps an IO number to its pin position; IO18 is not in the table and gives -1.
    EXPECT_EQ(chip.PinIndexOfIo(17), 19);
    EXPECT_EQ(chip.PinIndexOfIo(18), -1);
}

TEST(Chip, SaveAndLoadLines)
{
    std::unique_ptr<CChip> chip(create_chip(6));
    // One line per peripheral, then one per block with settings (RC, MUX,
    // PLL, two dividers) in list order, changed or not.
    std::vector<std::string> fresh = split(chip->Save(), '\n');
    // Five peripheral lines followed by five block lines.
    ASSERT_EQ(fresh.size(), 10u);
    EXPECT_EQ(fresh[4].rfind("GPIO0=", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(fresh.begin() + 5, fresh.end()),
              (std::vector<std::string>{"RC=index=0", "MUX##sys=index=0,",
                                        "PLL=enable=1,loop=70,div_pre=5,div_output=1", "DIV##hclk=multi=1,div=3",
                                        "DIV##pclk=multi=1,div=2,en=1,"}));
    objects().pll.loop = 60;
    // The changed loop appears in the PLL line, which stays directly followed by the hclk divider
    // line.
    EXPECT_NE(chip->Save().find("\nPLL=enable=1,loop=60,div_pre=5,div_output=1\nDIV##hclk="), std::string::npos);

    // An empty text is a text the program writes.
    EXPECT_TRUE(chip->Load("UART1=enableClk=1,isrName=,baud=9600"));
    EXPECT_TRUE(objects().uart1.enableClk);
    EXPECT_STREQ(objects().uart1.isrName, "");
    EXPECT_EQ(objects().uart1.baud, 9600);
    std::string before = chip->Save();
    // An unsplit line, an unknown name, a value with a second '=', a key without value, an empty
    // line and an empty name all leave the saved text unchanged.
    for (const char* line : {"UART1", "NOPE=enableClk=0", "UART1=baud=1=2,enableClk", "", "=x"}) chip->Load(line);
    EXPECT_EQ(chip->Save(), before);
    // A name is matched exactly.
    chip->Load("uart1=enableClk=0");
    EXPECT_TRUE(objects().uart1.enableClk);
    EXPECT_EQ(chip->FindBlock("MUX##sys"), &objects().sysMux);
    EXPECT_EQ(chip->FindBlock("MUX"), nullptr);
    // Blocks are found only by their full label, '##' suffix included.
    EXPECT_FALSE(chip->LoadBlockLine("MUX", "index=1,"));
    EXPECT_TRUE(chip->LoadBlockLine("MUX##sys", "index=1,"));
    EXPECT_EQ(objects().sysMux.index, 1);
    objects().sysMux.index = 0;

    // What was saved, loaded into a fresh chip, saves the same.
    objects().i2c0.pinSCL = 7, objects().pclk.enable = false, objects().sysMux.index = 1;
    std::string text = chip->Save();
    // The fresh chip starts from defaults, so an equal Save shows that Load restores every changed
    // field.
    chip = create_chip(6);
    for (const std::string& line : split(text, '\n')) chip->Load(line);
    EXPECT_EQ(chip->Save(), text);
}

TEST(Chip, ResetViewAndCanvas)
{
    std::unique_ptr<CChip> chip(create_chip(6));
    chip->uiScale = 2;
    chip->scaleClockTree = 5, chip->scalePinPeripherals = 6;
    // With uiScale 2, ResetView(1) resets only the clock-tree scale, to 340; ResetView(7) resets
    // the pin and peripheral view too.
    chip->ResetView(1);
    EXPECT_FLOAT_EQ(chip->scaleClockTree, 340);
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 6);
    chip->ResetView(7);
    EXPECT_FLOAT_EQ(chip->scalePinPeripherals, 340);
    EXPECT_FLOAT_EQ(chip->originPinPeripherals.y, 200);
    chip->curScale = 10, chip->curOrigin = ImVec2(1, 2), chip->canvasPos = ImVec2(100, 200);
    // Screen position is canvasPos + curOrigin + p * curScale: 100 + 1 + 3*10 = 131 and 200 + 2 +
    // 4*10 = 242.
    ImVec2 p = chip->CanvasToScreen(ImVec2(3, 4));
    EXPECT_FLOAT_EQ(p.x, 131);
    EXPECT_FLOAT_EQ(p.y, 242);
}
