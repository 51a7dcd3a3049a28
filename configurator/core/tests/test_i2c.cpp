/*
 * Checks the I2C peripheral model against a small test chip. It covers constructor defaults, the
 * saved text, the errors Validate reports for missing pins, the setup code generated per chip
 * family and the pin uses it collects. A fixture holds one CI2C whose input and output pin lists
 * are the test pad table, and each test calls Build with a family model before reading output. For
 * the Birch and Cedar cases the setup text comes from the recording emitter, so it shows the
 * arguments the I2C passed.
 */
#include <gtest/gtest.h>

#include "i2c.h"
#include "pin_code_gen.h"
#include "test_support.h"

// Emitter that records what the I2C hands it.
struct RecordingEmitter : CPinCodeGen {
    // Returns the port and both pad numbers as text, so a test can read exactly which values the
    // I2C handed over.
    std::string Emit_PINCTRL_SelI2cIn(int port, int sclIo, int sdaIo) const override
    {
        return "SelI2cIn(" + std::to_string(port) + ", " + std::to_string(sclIo) + ", " + std::to_string(sdaIo) +
               ")\n";
    }
};

// Static, so the pointer given to the I2C constructor outlives every fixture.
static const RecordingEmitter recorder;

struct I2cFixture : ::testing::Test {
    // Recreates the chip for the given model and resets all its peripherals, so nothing from an
    // earlier loop case carries over.
    void Build(int model)
    {
        tc = std::make_unique<TestChip>(model, std::vector<CPeripheral*>{&i2c});
        tc->chip->ResetAll();
    }
    std::vector<PinDef> pins = make_pin_table();
    std::vector<PinDef*> pads = io_pads(pins);
    CI2C i2c{"I2C1", &recorder, pads, pads, "SYSCTRL_ITEM_APB_I2C1", "PLATFORM_CB_IRQ_I2C1", 20, 112000000};
    std::unique_ptr<TestChip> tc;
};

TEST_F(I2cFixture, Construction)
{
    EXPECT_EQ(i2c.dmaItem, 20);
    EXPECT_EQ(i2c.maxClock, 112000000);
    // A maximum clock of 0 is expected to fall back to 48000000, and a fresh peripheral has SCL
    // unset (-1).
    CI2C plain("I2C0", &base_pin_code_gen, {}, {}, nullptr, nullptr, -1, 0);
    EXPECT_EQ(plain.maxClock, 48000000);
    EXPECT_EQ(plain.pinSCL, -1);
}

TEST_F(I2cFixture, ResetStateSavesUnsetPins)
{
    Build(kBirchModel);
    EXPECT_EQ(i2c.Save(),
              "configIsr=0,isrName=i2c1_isr,isrParam=NULL,enableClk=0,useDMA=0,pinSCL=-1,pinSDA=-1,");
    // With configIsr off no callback line is generated, so the reset state yields empty setup
    // code.
    EXPECT_EQ(i2c.GenSetupCode(), "");
    i2c.configIsr = true;
    EXPECT_EQ(i2c.GenSetupCode(),
              "platform_set_irq_callback(PLATFORM_CB_IRQ_I2C1, (f_platform_irq_cb)i2c1_isr, NULL);\n");
}

TEST_F(I2cFixture, PinMessages)
{
    Build(kBirchModel);
    struct Case {
        bool clk;
        int scl, sda;
        std::vector<std::string> errors;
    };
    // A missing pin is reported only while the clock is on and the other pin is set. With neither
    // pin set, or with the clock off, no error is reported. Validate returns true in every case.
    const Case cases[] = {
        {true, -1, 3, {"I2C1: Pin SCL not specified."}},
        {true, 3, -1, {"I2C1: Pin SDA not specified."}},
        {true, -1, -1, {}},
        {true, 2, 3, {}},
        {false, -1, 3, {}},
        {false, 3, -1, {}},
    };
    for (const Case& c : cases) {
        i2c.enableClk = c.clk, i2c.pinSCL = c.scl, i2c.pinSDA = c.sda;
        RecordChecks checks;
        EXPECT_TRUE(i2c.Validate());
        EXPECT_EQ(checks.Errors(), c.errors) << c.clk << " " << c.scl << " " << c.sda;
    }
}

TEST_F(I2cFixture, PinTextPerFamily)
{
    struct Case {
        int model, scl, sda;
        const char* text;
    };
    // Alder emits pad mux lines plus an SCL input select. Birch and Cedar pass an unset pin to the
    // emitter as 255, so SCL 10 with no SDA gives SelI2cIn(1, 10, 255), and they emit nothing when
    // both pins are unset.
    const Case cases[] = {
        {kAlderModel, -1, 7, "PINCTRL_SetPadMux(7, IO_SOURCE_I2C1_SDA_OUT);\n"},
        {kAlderModel, 10, -1,
         "PINCTRL_SetPadMux(10, IO_SOURCE_I2C1_SCL_OUT);\nPINCTRL_SelI2cSclIn(I2C_PORT_1, 10);\n"},
        {kAlderModel, 10, 7,
         "PINCTRL_SetPadMux(7, IO_SOURCE_I2C1_SDA_OUT);\nPINCTRL_SetPadMux(10, IO_SOURCE_I2C1_SCL_OUT);\n"
         "PINCTRL_SelI2cSclIn(I2C_PORT_1, 10);\n"},
        {kBirchModel, 10, -1, "SelI2cIn(1, 10, 255)\n"},
        {kBirchModel, -1, 4, "SelI2cIn(1, 255, 4)\n"},
        {kBirchModel, -1, -1, ""},
        {kCedarModel, 10, 7, "SelI2cIn(1, 10, 7)\n"},
        {kCedarModel, -1, -1, ""},
    };
    for (const Case& c : cases) {
        Build(c.model);
        i2c.pinSCL = c.scl, i2c.pinSDA = c.sda;
        EXPECT_EQ(i2c.GenSetupCode(), c.text) << c.model << " " << c.scl << " " << c.sda;
    }
}

TEST_F(I2cFixture, PinUsesAndUnknownPads)
{
    Build(kBirchModel);
    // The unknown pad adds no use, yet its number is still saved, so a reloaded design keeps it.
    i2c.pinSCL = 0, i2c.pinSDA = 77;  // IO77 is no pad of this chip
    PinUseMap uses;
    i2c.CollectPins(uses);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[2][0].label, "I2C1.SCL");
    EXPECT_EQ(uses[2][0].direction, kUseBoth);
    EXPECT_NE(i2c.Save().find("pinSDA=77,"), std::string::npos);
    // And the other way round: SDA drives the pad too.
    i2c.pinSCL = 77, i2c.pinSDA = 0;
    uses.clear();
    i2c.CollectPins(uses);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[2][0].label, "I2C1.SDA");
    EXPECT_EQ(uses[2][0].direction, kUseBoth);
}

TEST_F(I2cFixture, SaveLoadSave)
{
    Build(kBirchModel);
    i2c.pinSCL = 4, i2c.pinSDA = 5, i2c.enableClk = true, i2c.useDMA = true, i2c.configIsr = true;
    i2c.SetIsrName("bus_isr");
    std::string text = tc->chip->Save();
    tc->chip->ResetAll();
    // The chip's saved text ends in a newline. Load gets it without that newline, and saving again
    // must reproduce the text exactly, including the custom routine name.
    tc->chip->Load(text.substr(0, text.size() - 1));
    EXPECT_EQ(tc->chip->Save(), text);
    EXPECT_EQ(i2c.pinSDA, 5);
}
