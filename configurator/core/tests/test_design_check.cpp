/*
 * Tests RunDesignCheck on the test family: pad conflicts, GPIO inputs, peripheral and family
 * messages, the DMA channels in use, and the levels of code-generation issues. The fixture creates
 * a fresh model-6 chip for each test and records the check lines by level through RecordChecks.
 * Lines reads back only the texts of one level.
 */
#include <gtest/gtest.h>

#include <memory>

#include "chip_factory.h"
#include "test_family.h"
#include "test_support.h"

using TestFamily::objects;

struct DesignCheck : ::testing::Test {
    void SetUp() override { chip = create_chip(6); }
    std::vector<std::string> Lines(CheckLevel level) { return checks.sink.Texts(level); }
    std::unique_ptr<CChip> chip;
    RecordChecks checks;
};

TEST_F(DesignCheck, CleanDesignIsAllGood)
{
    chip->RunDesignCheck();
    // A design with no findings reports a single "all good" line and no errors.
    EXPECT_EQ(Lines(CheckLevel::Good), std::vector<std::string>{"all good"});
    EXPECT_EQ(chip->errorCount, 0);
}

TEST_F(DesignCheck, TwoOutputsOnOnePadAreAnError)
{
    auto& o = objects();
    o.uart0.txEn = true, o.uart0.pinTx = 4;
    o.uart1.txEn = true, o.uart1.pinTx = 4;
    o.uart1.enableClk = true;
    chip->RunDesignCheck();
    EXPECT_EQ(Lines(CheckLevel::Error),
              (std::vector<std::string>{"IO4 is used by: UART0.Tx, UART1.Tx", "there are 1 error(s)"}));
    EXPECT_EQ(chip->errorCount, 1);
}

TEST_F(DesignCheck, GpioInputBesideAnotherInputIsAWarning)
{
    auto& o = objects();
    o.uart1.rxEn = true, o.uart1.pinRx = 6;
    struct GpioUse : CSimplePeripheral {
        using CSimplePeripheral::CSimplePeripheral;
        // kUseInput marks the GPIO's use as an input, the kind that may share a pad with one other
        // input.
        void DoCollectPins(PinUseMap& uses) override { AddPinUse(uses, PinIndexOfIo(6), "GPIO6", kUseInput); }
    };
    // The chip's list holds the family's objects; add a GPIO user by hand.
    GpioUse gpio("GPIO0", &base_pin_code_gen, nullptr, nullptr);
    // The stack object joins the chip's list only for this test, and pop_back removes it before it
    // goes out of scope.
    gpio.SetChip(chip.get());
    chip->peripherals.push_back(&gpio);
    chip->RunDesignCheck();
    EXPECT_EQ(Lines(CheckLevel::Warning),
              std::vector<std::string>{"Be careful! IO6 is used as input for: UART1.Rx, GPIO6"});
    // With warnings but no errors the summary is "almost good".
    EXPECT_EQ(Lines(CheckLevel::Good), std::vector<std::string>{"almost good"});
    // The joined labels are drawn in the plain text colour.
    EXPECT_FALSE(checks.sink.lines[0].bodyColored);

    // A third input makes it an error.
    o.uart0.rxEn = true, o.uart0.pinRx = 6;
    // Clearing the recorded lines keeps the second run's messages apart from the first's.
    checks.sink.lines.clear();
    chip->RunDesignCheck();
    // Three inputs on IO6, one of them the GPIO, give one error and no warning.
    EXPECT_EQ(chip->errorCount, 1);
    EXPECT_EQ(chip->warningCount, 0);
    chip->peripherals.pop_back();
}

TEST_F(DesignCheck, TwoInputsWithoutGpioAreAnError)
{
    auto& o = objects();
    o.uart0.rxEn = true, o.uart0.pinRx = 6;
    o.uart1.rxEn = true, o.uart1.pinRx = 6;
    chip->RunDesignCheck();
    // Two inputs without a GPIO among them are an error, not a warning.
    EXPECT_EQ(chip->errorCount, 1);
    EXPECT_EQ(Lines(CheckLevel::Error)[0], "IO6 is used by: UART0.Rx, UART1.Rx");
}

TEST_F(DesignCheck, PeripheralAndFamilyMessagesAndDma)
{
    auto& o = objects();
    o.i2c0.enableClk = true, o.i2c0.pinSDA = 3, o.i2c0.useDMA = true;
    o.pll.loop = 100;  // 480 MHz
    o.uart0.dmaEn[1] = true;
    std::set<int> dma = chip->RunDesignCheck();
    // RunDesignCheck returns the set of DMA channels requested, here by I2C0 with useDMA and by
    // UART0's second DMA flag.
    EXPECT_EQ(dma, (std::set<int>{4, 16}));
    // The family's message carries the model name and is a warning, while the missing SCL pin is
    // an error.
    EXPECT_EQ(Lines(CheckLevel::Warning), std::vector<std::string>{"BirchK: PLL runs above 400MHz"});
    EXPECT_EQ(Lines(CheckLevel::Error),
              (std::vector<std::string>{"I2C0: Pin SCL not specified.", "there are 1 error(s)"}));
    // Only I2C0's SDA on IO3 uses a pad, so pinUses has one entry.
    EXPECT_EQ(chip->pinUses.size(), 1u);
}

TEST_F(DesignCheck, CodeGenIssueColours)
{
    // The number sets the level: 0 gives a warning, 1 an error, and 5 a plain line.
    chip->codeGenIssues = {{0, "warn"}, {1, "err"}, {5, "plain"}};
    chip->DrawCodeGenIssues();
    ASSERT_EQ(checks.sink.lines.size(), 3u);
    EXPECT_EQ(checks.sink.lines[0].level, CheckLevel::Warning);
    EXPECT_EQ(checks.sink.lines[1].level, CheckLevel::Error);
    EXPECT_EQ(checks.sink.lines[2].level, CheckLevel::Plain);
}
