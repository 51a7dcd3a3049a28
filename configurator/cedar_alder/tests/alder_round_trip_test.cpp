// Save, load into the reset chip and save again gives the same design, for
// every model's default design and with every peripheral changed.
#include "alder_fixture.h"
#include "alder_gpio.h"
#include "alder_pin_tables.h"
#include "base64.h"
#include "text_util.h"

using namespace Alder;

// Loads a saved design the way the design file does, one line at a time.
static void load_design(CChip& chip, const std::string& design)
{
    for (const std::string& line : split(design, '\n')) chip.Load(line);
}

// A design in which every peripheral and the selector differ from their
// defaults.
static std::string changed_design(CChip& chip)
{
    const std::string common = "configIsr=1,isrName=my_isr,isrParam=&ctx,";
    std::string d;
    d += "ADC=" + common + "enableClk=1,\n";
    d += "Antenna=bits=10100101\n";
    d += "GPIO=" + common + "enableClk=1,";
    int pins = (int)periph<CGPIO>(chip, "GPIO").pins.size();
    for (int i = 0; i < pins; i++) d += str_format("%d=%d|%d|%d|%d,", i, i % 2, i % 4, i % 2, i % 7);
    d += "\n";
    d += "I2C0=" + common + "enableClk=1,pinSCL=0,pinSDA=1,\n";
    d += "I2C1=" + common + "enableClk=1,pinSCL=8,pinSDA=9,\n";
    d += "PWM=" + common + "enableClk=1,";
    for (int ch = 0; ch < 6; ch++) {
        uint8_t record[60];
        for (int i = 0; i < 60; i++) record[i] = (uint8_t)(ch * 31 + 7 * i);
        append_base64(d, std::to_string(ch).c_str(), record, 60);
    }
    d += "\n";
    d += "SPI0=" + common + "enableClk=1,mode=1,freq=1000000,polarity=1,phase=1,dataWidth=8,"
                            "pinClk=6,pinMISO=7,pinMOSI=8,pinCSn=9,\n";
    d += "SPI1=" + common + "enableClk=1,mode=2,freq=93750,polarity=0,phase=1,dataWidth=5,"
                            "pinClk=10,pinMISO=11,pinMOSI=17,pinCSn=18,\n";
    d += "RTC=" + common + "enableClk=0,\n";
    // While TIMER0 is the watchdog, its timer keys are not loaded.
    d += "TIMER0=" + common + "enableClk=1,asWdt=1,wdtTimeout=2.500000,\n";
    d += "TIMER1=" + common + "enableClk=1,enable=1,workMode=1,freq=3.500000,compValue=2400,enableIrq=1,\n";
    d += "TIMER2=" + common + "enableClk=1,enable=1,workMode=2,freq=250.000000,compValue=-7,enableIrq=1,\n";
    const std::string uart = "enableClk=1,pinRx=%d,pinTx=%d,pinCts=%d,pinRts=%d,baud=9600,wlen=2,parity=3,fifoEn=0,"
                             "rxEn=1,txEn=1,stopBits=1,useCts=1,useRts=1,enableRxIRQ=1,enableTxIRQ=1,txFifoLevel=4,"
                             "rxFifoLevel=6,misc=AQABAAE.,\n";
    d += "UART0=" + common + str_format(uart.c_str(), 0, 1, 2, 3);
    d += "UART1=" + common + str_format(uart.c_str(), 6, 7, 8, 9);
    d += "Misc=sca=250,useRfEn=1,";
    for (int i = 0; i < pins; i++) d += str_format("%d=%d|%d|%d,", i, i % 3, i % 2, i % 4);
    d += "\nMux=index=1,\n";
    return d;
}

TEST(AlderRoundTrip, SaveLoadSaveIsIdentical)
{
    for (int m = 0; m < kAlderModelCount; m++) {
        std::unique_ptr<CChip> chip = alder_chip(m);
        SCOPED_TRACE(chip->modelName);
        const std::string defaults = chip->Save();
        load_design(*chip, changed_design(*chip));
        const std::string changed = chip->Save();
        for (const std::string& line : split(defaults, '\n')) {
            std::string name = line.substr(0, line.find('='));
            bool same = contains(changed, "\n" + line + "\n") || changed.rfind(line + "\n", 0) == 0;
            EXPECT_EQ(same, name == "DIV##loopback") << line;  // only the fixed divider keeps its line
        }
        std::string code = chip->GenCodeFile();
        for (const std::string& design : {defaults, changed}) {
            // A new chip resets the shared objects (the UART pins and
            // interrupt flags excepted, which a reset keeps).
            std::unique_ptr<CChip> fresh = alder_chip(m);
            load_design(*fresh, design);
            EXPECT_EQ(fresh->Save(), design);
        }
        EXPECT_EQ(alder_chip(m)->GenCodeFile(), alder_chip(m)->GenCodeFile());
        std::unique_ptr<CChip> again = alder_chip(m);
        load_design(*again, changed);
        EXPECT_EQ(again->GenCodeFile(), code);
    }
}
