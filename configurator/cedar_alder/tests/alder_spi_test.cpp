// The SPI: the divider search, the set-up text, the design check and the
// divider of a loaded design.
#include <climits>

#include "alder_fixture.h"
#include "alder_pin_tables.h"
#include "alder_spi.h"

using namespace Alder;

TEST(AlderSpi, DividerSearch)
{
    // Each row gives a clock and a requested frequency, then the expected rate, prescaler and
    // reached frequency, where reached = clk / (prescale * (rate + 1)). For example, 24000000 /
    // (240 * 10) = 10000 and 24000000 / (128 * 2) = 93750.
    const struct {
        int clk, f;
        int rate, prescale, reached;
    } rows[] = {
        {48000000, 2000000, 0, 24, 2000000},   // d 24
        {48000000, 3000000, 0, 16, 3000000},   // d 16
        {48000000, 300, 0, 2, 24000000},       // below 370
        {48000000, 24000000, 0, 2, 24000000},  // d 2
        {48000000, 48000000, 0, 2, 24000000},
        {24000000, 93750, 1, 128, 93750},  // d 256: from 254 down to 128
        {24000000, 93385, 1, 128, 93750},  // d 257: 254 leaves 3, 128 leaves 1
        {24000000, 1000000, 0, 24, 1000000},
        {24000000, 370, 254, 254, 370},    // d 64864: stops at 252 (q 257)
        {24000000, 10000, 9, 240, 10000},  // d 2400
        {0, 1000000, 0, 2, 0},
    };
    // All three fields are checked for each row, and a failure shows the clock and the request.
    for (const auto& r : rows) {
        SpiDivider d = spi_divider(r.clk, r.f);
        EXPECT_EQ(d.clockRate, r.rate) << r.clk << " / " << r.f;
        EXPECT_EQ(d.clockPrescale, r.prescale) << r.clk << " / " << r.f;
        EXPECT_EQ(d.frequency, r.reached) << r.clk << " / " << r.f;
    }
}

TEST(AlderSpi, PadLinesBlockAndInterrupt)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderL);
    auto& spi = periph<CSPI>(*chip, "SPI1");
    EXPECT_EQ(spi.frequency, 0);
    // MISO on pad 12 is the one pin left on the general mux, and it is routed to the SPI input by
    // PINCTRL_SelSpiDiIn instead.
    chip->Load("SPI1=configIsr=1,pinClk=4,pinMOSI=5,pinCSn=7,pinMISO=12,mode=2,polarity=1,phase=1,dataWidth=8,");
    const std::string pads = "PINCTRL_SetPadMux(4, IO_SOURCE_SPI1_CLK);\n"
                             "PINCTRL_SetPadMux(5, IO_SOURCE_SPI1_DO);\n"
                             "PINCTRL_SetPadMux(7, IO_SOURCE_SPI1_SSN);\n"
                             "PINCTRL_SetPadMux(12, IO_SOURCE_GENERAL);\n"
                             "PINCTRL_SelSpiDiIn(SPI_PORT_1, 12);\n";
    const std::string isr = "platform_set_irq_callback(PLATFORM_CB_IRQ_SPI1, (f_platform_irq_cb)spi1_isr, NULL);\n";
    // While the clock is gated, the pad lines and the interrupt registration are still written,
    // but the device block is not.
    EXPECT_EQ(spi.GenSetupCode(), pads + isr);  // gated: no block
    spi.enableClk = true;
    // The expected block shows prescaler 24 and rate 0 for 1 MHz, which is what a 24 MHz SPI1
    // clock gives. dataWidth 8 is written as eDataSize 7.
    spi.SetFrequency(1000000);
    EXPECT_EQ(spi.frequency, 1000000);
    // Format 2 hides polarity and phase; their values are still written.
    EXPECT_EQ(spi.GenSetupCode(), pads +
                                      "{\n"
                                      "    apSSP_sDeviceControlBlock param;\n"
                                      "\n"
                                      "    apSSP_Initialize(APB_SSP1);\n"
                                      "\n"
                                      "    SYSCTRL_ResetBlock(SYSCTRL_Reset_APB_SPI1);\n"
                                      "    SYSCTRL_ReleaseBlock(SYSCTRL_Reset_APB_SPI1);\n"
                                      "\n"
                                      "    /* Set Device Parameters */\n"
                                      "    param.ClockRate        = 0;  // sspclkout = sspclk/(ClockPrescale*(ClockRate+1))\n"
                                      "    param.ClockPrescale    = 24;  // Must be an even number from 2 to 254\n"
                                      "    param.eSCLKPhase       = (apSSP_eSCLKPhase)1;\n"
                                      "    param.eSCLKPolarity    = (apSSP_eSCLKPolarity)1;\n"
                                      "    param.eFrameFormat     = (apSSP_eFrameFormat)2;\n"
                                      "    param.eDataSize        = (apSSP_eDataSize)7;\n"
                                      "    param.eLoopBackMode    = apSSP_LOOPBACKOFF;\n"
                                      "    param.eMasterSlaveMode = apSSP_MASTER;\n"
                                      "    param.eSlaveOutput     = apSSP_SLAVEOUTPUTDISABLED;\n"
                                      "    apSSP_DeviceParametersSet(APB_SSP1, &param);\n"
                                      "}\n" +
                                      isr);
    // The design check fills pinUses: MISO is recorded as an input and the other three pins as
    // outputs.
    check_design(*chip);
    const std::pair<int, const char*> uses[] = {{4, "SPI1.CLK"}, {5, "SPI1.MOSI"}, {7, "SPI1.CSn"}, {12, "SPI1.MISO"}};
    for (const auto& [io, label] : uses) {
        const PinUse& u = chip->pinUses.at(chip->PinIndexOfIo(io))[0];
        EXPECT_EQ(u.label, label);
        EXPECT_EQ(u.direction, io == 12 ? kUseInput : kUseOutput);
    }
}

TEST(AlderSpi, DesignCheck)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& spi = periph<CSPI>(*chip, "SPI0");
    // SPI0 gives no warnings while its clock is gated.
    EXPECT_EQ(check_design(*chip).warnings, std::vector<std::string>{});
    spi.enableClk = true;
    CheckResult c = check_design(*chip);
    EXPECT_EQ(c.warnings,
              (std::vector<std::string>{"SPI0: Pin CLK not specified.", "SPI0: PIN MOSI and MISO are all not specified."}));
    // Setting CLK and MISO clears both pin warnings. A prescaler of 256 is past the even 2 to 254
    // range, so it becomes an error, and the error list ends with a count line.
    spi.pinClk = 0, spi.pinMISO = 1;
    spi.clockPrescale = 256;
    c = check_design(*chip);
    EXPECT_EQ(c.warnings, std::vector<std::string>{});
    EXPECT_EQ(c.errors, (std::vector<std::string>{"SPI0: frequency out of range.", "there are 1 error(s)"}));
    // A frame format without a name is not read; one set otherwise is
    // refused by the check and indexes no table.
    spi.clockPrescale = 2;
    // Mode 3 is refused by the load, and frameFormat keeps its value of 0.
    EXPECT_FALSE(chip->Load("SPI0=mode=3,"));
    EXPECT_EQ(spi.frameFormat, 0);
    // A value set directly bypasses the load, so FormatName returns null and the check reports the
    // format as an error.
    spi.frameFormat = 3;
    EXPECT_EQ(spi.FormatName(), nullptr);
    EXPECT_EQ(check_design(*chip).errors,
              (std::vector<std::string>{"SPI0: frame format 3 is not valid.", "there are 1 error(s)"}));
}

TEST(AlderSpi, LoadedFrequencyDerivesTheDividerAgain)
{
    std::unique_ptr<CChip> chip = alder_chip(kAlderK);
    auto& spi = periph<CSPI>(*chip, "SPI0");
    // The load derives the divider again from freq.
    chip->Load("SPI0=enableClk=1,freq=2000000,");
    EXPECT_EQ(spi.frequency, 2000000);
    std::string saved = spi.Save();
    // SPI0 runs at 48 MHz: 2 MHz is a prescaler of 24.
    EXPECT_TRUE(contains(spi.GenSetupCode(), "param.ClockRate        = 0;"));
    EXPECT_TRUE(contains(spi.GenSetupCode(), "param.ClockPrescale    = 24;"));
    // Generating code changes neither the frequency nor the saved text.
    EXPECT_EQ(spi.frequency, 2000000);
    EXPECT_EQ(spi.Save(), saved);
    // A data width is 4 to 16 bits; the smallest int, set otherwise, is
    // written one lower, without overflowing.
    EXPECT_FALSE(chip->Load("SPI0=dataWidth=-2147483648,"));
    EXPECT_FALSE(chip->Load("SPI0=dataWidth=17,"));
    // Both refused loads leave dataWidth at 16.
    EXPECT_EQ(spi.dataWidth, 16);
    spi.dataWidth = INT_MIN;
    // The value one lower than INT_MIN is written as -2147483649, so the subtraction does not
    // wrap.
    EXPECT_TRUE(contains(spi.GenSetupCode(), "param.eDataSize        = (apSSP_eDataSize)-2147483649;\n"));
    // Reset sets the prescaler back to 2 and the frequency back to 0.
    spi.Reset();
    EXPECT_EQ(spi.clockPrescale, 2);
    EXPECT_EQ(spi.frequency, 0);  // the clock is off after a reset
}
