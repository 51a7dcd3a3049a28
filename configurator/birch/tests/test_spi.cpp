/*
 * Tests the SPI logic shared through CSpiBase: spi_clock_divider's choice of divider and achieved
 * frequency, the pin selection and parameter block in the setup code, the divider after a save and
 * reload, MaxClock's limits by pads and transfer mode, the Validate warnings, saved keys, DMA
 * items and pin-use directions. Each Birch object comes from make_spi, and most tests attach it to
 * a Bench, whose clock is 24 MHz unless given. A final test builds another family's template over
 * the same base, with its own pin functions and fast pads.
 */
#include <gtest/gtest.h>

#include "periph_fixture.h"
#include "spi.h"

using namespace Birch;

static FakeEmitter emitter;

static CBirchSPI make_spi(const char* name)
{
    // Any name other than "SPI0" gets the second SPI's clock item, IRQ and controller names.
    bool first = std::string(name) == "SPI0";
    return CBirchSPI(&emitter, name, test_pads(), first ? "SYSCTRL_ITEM_AHB_SPI0" : "SYSCTRL_ITEM_APB_SPI1",
                     first ? "PLATFORM_CB_IRQ_SPI0" : "PLATFORM_CB_IRQ_SPI1",
                     first ? "SYSCTRL_ITEM_AHB_SPI0" : "SYSCTRL_ITEM_APB_SPI1", first ? "AHB_SSP0" : "APB_SSP1");
}

TEST(BirchSpi, DividerExamples)
{
    struct Case {
        // Input clock, current divider and requested Hz, then the expected divider and Hz. The
        // achieved rate is clk / (2 * div), with 256 meaning no division: 24 MHz at 1 gives 12 MHz
        // and at 255 gives 47058 Hz; 48 MHz at 4 gives 6 MHz. A request just off the current rate
        // moves the divider one step that way, and a request above the clock gives 256.
        int clk, div, request, div2, freq2;
    } cases[] = {
        {24000000, 1, 12000000, 1, 12000000},
        {24000000, 1, 13000000, 256, 24000000},
        {24000000, 1, 1, 255, 47058},
        {24000000, 1, 0, 1, 12000000},          // no request yet: 12 MHz
        {48000000, 3, 7998000, 4, 6000000},     // one step down from 8 MHz
        {48000000, 3, 8002000, 2, 12000000},    // one step up
        {48000000, 4, 5998000, 5, 4800000},     // a step the division swallows moves the divider
        {48000000, 1, 24002000, 256, 48000000}, // from divider 1 up to no division
        {48000000, 256, 47998000, 1, 24000000}, // and back down
        {48000000, 256, 60000000, 256, 48000000},
        {0, 7, 5000000, 7, 5000000},            // no clock: unchanged
        {2000000000, 1, 2000000000, 256, 2000000000},
    };
    for (const Case& c : cases) {
        SpiDivider d = spi_clock_divider(c.clk, c.div, c.request);
        EXPECT_EQ(d.sclkDiv, c.div2) << c.clk << " " << c.div << " " << c.request;
        EXPECT_EQ(d.freq, c.freq2) << c.clk << " " << c.div << " " << c.request;
        // Repeating the call with the achieved frequency changes nothing.
        SpiDivider again = spi_clock_divider(c.clk, d.sclkDiv, d.freq);
        EXPECT_EQ(again.sclkDiv, d.sclkDiv);
        EXPECT_EQ(again.freq, d.freq);
    }
}

TEST(BirchSpi, ParameterBlockAndPins)
{
    CBirchSPI spi = make_spi("SPI0");
    Bench b(spi);
    EXPECT_EQ(spi.GenSetupCode(), "");
    spi.pinClk = 5;
    // Without the clock only the pins are selected, with unassigned signals as 127.
    EXPECT_EQ(spi.GenSetupCode(), "SelSpiPins(0, 5, 127, 127, 127, 127, 127)\n");
    spi.enableClk = true;
    // 13 MHz is above 12 MHz, so the divider is 256, written as 255 (sclkDiv - 1); dataWidth 16
    // and wrLen 1 are also written less one, as 15 and 0.
    spi.freq = 13000000;  // above half of 24 MHz: no division, written as 255
    spi.rxThres = 3, spi.txThres = 9, spi.cmdEn = true, spi.intMask = 20, spi.MOSI_dir = 1;
    EXPECT_EQ(spi.GenSetupCode(), "SelSpiPins(0, 5, 127, 127, 127, 127, 127)\n"
                                  "{\n"
                                  "    apSSP_sDeviceControlBlock param;\n"
                                  "\n"
                                  "    apSSP_Initialize(AHB_SSP0);\n"
                                  "\n"
                                  "    /* Set Device Parameters */\n"
                                  "    param.eSclkDiv         = (  SPI_InterfaceTimingSclkDiv )255;\n"
                                  "    param.eSCLKPhase       = (  SPI_TransFmt_CPHA_e        )0;\n"
                                  "    param.eSCLKPolarity    = (  SPI_TransFmt_CPOL_e        )0;\n"
                                  "    param.eLsbMsbOrder     = (  SPI_TransFmt_LSB_e         )0;\n"
                                  "    param.eDataSize        = (  SPI_TransFmt_DataLen_e     )15;\n"
                                  "    param.eMasterSlaveMode = (  SPI_TransFmt_SlvMode_e     )0;\n"
                                  "    param.eReadWriteMode   = (  SPI_TransCtrl_TransMode_e  )0;\n"
                                  "    param.eQuadMode        = (  SPI_TransCtrl_DualQuad_e   )0;\n"
                                  "    param.eWriteTransCnt   = (  SPI_TransCtrl_TransCnt     )0;\n"
                                  "    param.eReadTransCnt    = (  SPI_TransCtrl_TransCnt     )0;\n"
                                  "    param.eAddrEn          = (  SPI_TransCtrl_AddrEn_e     )0;\n"
                                  "    param.eCmdEn           = (  SPI_TransCtrl_CmdEn_e      )1;\n"
                                  "    param.eInterruptMask   = (  SPI_InterruptEnableMask    )20;\n"
                                  "    param.TxThres          = (  SPI_ControlTxThres         )3;\n"
                                  "    param.RxThres          = (  SPI_ControlRxThres         )9;\n"
                                  "    param.SlaveDataOnly    = (  SPI_TransCtrl_SlvDataOnly_e)0;\n"
                                  "    param.eAddrLen         = (  SPI_TransFmt_AddrLen_e     )0;\n"
                                  "    param.eMOSI_Dir        = (  SPI_MOSI_Dir_Set_e         )1;\n"
                                  "\n"
                                  "    apSSP_DeviceParametersSet(AHB_SSP0, &param);\n"
                                  "}\n");
    // Loaded counts at the bottom of the int range are written as they are.
    spi.wrLen = INT32_MIN;
    // Subtracting one from INT32_MIN would overflow, so the bottom value is written unchanged.
    EXPECT_NE(spi.GenSetupCode().find("TransCnt     )-2147483648;"), std::string::npos);
    spi.wrLen = 1;
    // A slave writes divider 0 whatever the clock.
    spi.role = 1;
    EXPECT_NE(spi.GenSetupCode().find("SclkDiv )0;"), std::string::npos);
    spi.role = 0;
    spi.configIsr = true;
    // The IRQ callback comes after the parameter block.
    EXPECT_NE(spi.GenSetupCode().find("}\nplatform_set_irq_callback(PLATFORM_CB_IRQ_SPI0"), std::string::npos);
}

TEST(BirchSpi, GeneratedDividerDoesNotNeedTheCheck)
{
    CBirchSPI window = make_spi("SPI1");
    Bench b(window, 48000000);
    window.enableClk = true;
    window.pinClk = 7;
    window.freq = 5000000;
    RecordChecks checks;
    // At 48 MHz a 5 MHz request becomes divider 4 (6 MHz), written as 3.
    window.Validate();  // the window's check: divider 4, 6 MHz
    EXPECT_EQ(window.sclkDiv, 4);
    std::string saved = window.Save();
    std::string code = window.GenSetupCode();
    EXPECT_NE(code.find("SclkDiv )3;"), std::string::npos);

    // The same design loaded into a fresh object and generated at once.
    CBirchSPI loaded = make_spi("SPI1");
    Bench b2(loaded, 48000000);
    load_line(loaded, saved);
    // sclkDiv is not among the saved keys, so the loaded object still holds 1; the same code shows
    // generation works the divider out from the saved frequency, not from sclkDiv.
    EXPECT_EQ(loaded.sclkDiv, 1);
    EXPECT_EQ(loaded.GenSetupCode(), code);
    EXPECT_EQ(loaded.Save(), saved);
}

TEST(BirchSpi, ClockLimits)
{
    struct Case {
        const char* name;
        std::vector<int> pins;  // CLK, CSn, Hold, WP, MISO, MOSI
        // SPI0 on its fast pads reaches 96 MHz in mode 1 and 48 MHz in mode 3; one pin off those
        // pads gives 20 MHz. SPI1 on IO7 to IO12 gives 24 MHz, but a moved MOSI or swapped CLK and
        // CSn give 20 MHz.
        int transMode, limit;
    } cases[] = {
        {"SPI0", {19, 18, 20, 26, 27, 28}, 1, 96000000},
        {"SPI0", {19, 18, 20, 26, 27, 28}, 3, 48000000},
        {"SPI0", {19, 18, 20, -1, 27, 28}, 1, 20000000},
        {"SPI1", {7, 8, 9, 10, 11, 12}, 0, 24000000},
        {"SPI1", {7, 8, 9, 10, 11, 13}, 0, 20000000},
        {"SPI1", {8, 7, 9, 10, 11, 12}, 0, 20000000},
    };
    for (const Case& c : cases) {
        CBirchSPI spi = make_spi(c.name);
        for (int s = 0; s < kSpiSignals; s++) spi.Pin(s) = c.pins[s];
        spi.transMode = c.transMode;
        EXPECT_EQ(spi.MaxClock(), c.limit) << c.name << " " << c.pins[0];
    }
    CBirchSPI spi = make_spi("SPI0");
    Bench b(spi, 96000000);
    spi.enableClk = true;
    spi.pinClk = 3, spi.pinMOSI = 4;
    spi.freq = 48000000;
    RecordChecks checks;
    spi.Validate();
    // Validate warns but keeps 48 MHz; IO3 and IO4 limit it to 20 MHz.
    EXPECT_EQ(spi.freq, 48000000);
    EXPECT_EQ(checks.Warnings(), std::vector<std::string>{"SPI0: Overclocking: CLK (48.000MHz) exceeds maximum (20.000MHz)"});
    checks.sink.lines.clear();
    spi.role = 1;
    spi.pinClk = spi.pinMOSI = -1;
    spi.Validate();
    // A slave with no CLK and no data pins gets both warnings.
    EXPECT_EQ(checks.Warnings(), (std::vector<std::string>{"SPI0: Pin CLK not specified.",
                                                           "SPI0: PIN MOSI and MISO are all not specified."}));
}

TEST(BirchSpi, SaveKeysDmaAndPinUses)
{
    CBirchSPI spi = make_spi("SPI1");
    Bench b(spi);
    // Item 19 belongs to dmaEn[0] and item 3 to dmaEn[1], so only 3 is collected.
    EXPECT_EQ(spi.dmaItems[0], 19);
    EXPECT_EQ(spi.dmaItems[1], 3);
    EXPECT_EQ(spi.Save(), "configIsr=0,isrName=spi1_isr,isrParam=NULL,enableClk=0,role=0,qualMode=0,bitOrder=0,"
                          "transMode=0,wrLen=1,rdLen=1,dummyLen=1,freq=0,polarity=0,phase=0,dataWidth=16,"
                          "slaveDataOnly=0,addrEn=0,addrLen=0,MOSI_dir=0,cmdEn=0,intMask=0,rxThres=0,txThres=0,"
                          "pinClk=-1,pinMISO=-1,pinMOSI=-1,pinCSn=-1,pinWP=-1,pinHold=-1,dmaEn[0]=0,dmaEn[1]=0,");
    spi.dmaEn[1] = true;
    std::set<int> dma;
    spi.CollectDmaItems(dma);
    EXPECT_EQ(dma, std::set<int>{3});
    spi.pinClk = 2, spi.pinMISO = 3, spi.pinMOSI = 4, spi.pinHold = 5, spi.role = 1;
    const PinUseMap& uses = b.Uses();
    auto use = [&](int io) { return uses.at(b.chip().PinIndexOfIo(io))[0]; };
    // As a slave, CLK and MOSI are inputs, MISO is an output and Hold goes both ways.
    EXPECT_EQ(use(2).label, "SPI1.CLK");
    EXPECT_EQ(use(2).direction, kUseInput);
    EXPECT_EQ(use(3).direction, kUseOutput);
    EXPECT_EQ(use(4).direction, kUseInput);
    EXPECT_EQ(use(5).direction, kUseBoth);
    spi.qualMode = 2;
    // uses refers to the bench's map, so calling Uses() again refreshes what use() reads; in quad
    // mode MISO goes both ways.
    b.Uses();
    EXPECT_EQ(use(3).direction, kUseBoth);
}

// Another family declares its own template over the same logic: its fast
// pads, its pin functions and an emitter without fast second-SPI pads.
namespace Other {
// This family's pin-function table, passed to CSpiBase in place of Birch's.
const SpiPinFunctions functions = {{{3, 4, 5, 6, 7, 8}, {9, 10, 13, 14, 11, 12}},
                                   {{89, 90, 91, 92, 93, 94}, {95, 96, 99, 100, 97, 98}}};
template <int CsnHs, int ClkHs, int HoldHs, int WpHs, int MisoHs, int MosiHs, int Spi1ClkHs>
class CSPI : public CSpiBase {
public:
    // The template's fast pads, reordered to CLK, CSn, Hold, WP, MISO, MOSI, plus the second SPI's
    // fast clock pad.
    static constexpr SpiFastPads kFast{{ClkHs, CsnHs, HoldHs, WpHs, MisoHs, MosiHs}, Spi1ClkHs};
    CSPI(const CPinCodeGen* emitter, const char* name, const std::vector<PinDef*>& pins)
        : CSpiBase(emitter, name, pins, "SYSCTRL_ITEM_APB_SPI1", "PLATFORM_CB_IRQ_SPI1", "SYSCTRL_ITEM_APB_SPI1",
                   "APB_SSP1", functions, kFast, spi_class_name("Cedar", kFast))
    {
    }
};
// An emitter that reports no high-speed pins.
struct NoFastPads : FakeEmitter {
    std::set<int> GetHighSpeedPins() const override { return {}; }
};
}  // namespace Other

TEST(SpiTemplate, AnotherFamilysInstance)
{
    using Spi = Other::CSPI<36, 37, 38, 39, 40, 41, 127>;
    Other::NoFastPads fake;
    // Limits function 95, the second SPI's clock input in this table, to IO6, so the second SPI
    // has a single clock candidate.
    fake.only[95] = {6};
    Spi first(&fake, "SPI0", test_pads());
    // The editor name is built from the family name and the fast pads in template-argument order.
    EXPECT_EQ(first.editorFunction, "Cedar::CSPI<36,37,38,39,40,41,127>::DoDrawEditor");
    first.pinClk = 37, first.pinCSn = 36, first.pinHold = 38, first.pinWP = 39, first.pinMISO = 40, first.pinMOSI = 41;
    first.transMode = 2;
    // On its fast pads in mode 2 the first SPI reaches 96 MHz, even though this emitter reports no
    // high-speed pins.
    EXPECT_EQ(first.MaxClock(), 96000000);
    Spi second(&fake, "SPI1", test_pads());
    EXPECT_EQ(second.dmaItems[0], 19);
    ASSERT_EQ(second.inCandidates[kSpiClk].size(), 1u);
    EXPECT_EQ(second.inCandidates[kSpiClk][0]->io, 6);
    // Without fast pads the second SPI stays at 20 MHz, even with every
    // signal loaded as 127.
    for (int s = 0; s < kSpiSignals; s++) second.Pin(s) = 127;
    // Here 127 is both the second SPI's fast clock pad and the unassigned code, and the limit is
    // still 20 MHz.
    EXPECT_EQ(second.MaxClock(), 20000000);
}
