// The peripherals on a real BirchP chip: generation without a design check
// writes what the window writes after one.
#include <gtest/gtest.h>

#include "birch_family.h"
#include "birch_pin_tables.h"
#include "chip.h"
#include "periph_fixture.h"
#include "spi.h"

TEST(BirchChipPeripherals, SpiDividerWithoutTheCheck)
{
    std::unique_ptr<CChip> chip = Birch::make_birch_chip(Birch::kBirchP);
    chip->ResetAll();
    // Saved by a window whose check found divider 2 for 5 MHz; "-gen"
    // loads it and generates at once.
    chip->Load("SPI0=enableClk=1,freq=5000000,pinClk=19,");
    auto& spi = *static_cast<CSpiBase*>(chip->FindPeripheral("SPI0"));
    ASSERT_EQ(spi.sclkDiv, 1);
    std::string generated = chip->GenSetupPeripherals();
    EXPECT_NE(generated.find("param.eSclkDiv         = (  SPI_InterfaceTimingSclkDiv )1;"), std::string::npos)
        << generated;
    {
        RecordChecks checks;
        chip->RunDesignCheck();
    }
    EXPECT_EQ(spi.sclkDiv, 2);
    EXPECT_EQ(chip->GenSetupPeripherals(), generated);
}
