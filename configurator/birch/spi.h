// The SPI (SSP) controller model of the Birch and Cedar families. The logic
// lives in CSpiBase; each family declares its own CSPI template over the
// seven fast-pad IO numbers, and builds it with its emitter and its table of
// pin functions.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "peripheral.h"

// Signals in the order the emitter takes their pads.
enum SpiSignal { kSpiClk = 0, kSpiCsn, kSpiHold, kSpiWp, kSpiMiso, kSpiMosi, kSpiSignals };

// A family's pin functions of the six signals: [0] first SPI, [1] the others.
struct SpiPinFunctions {
    int output[2][kSpiSignals];
    int input[2][kSpiSignals];
};

// The template arguments: the first SPI's fast pad of every signal and the
// CLK pad that the second SPI needs for high speed (127: none).
struct SpiFastPads {
    int pad[kSpiSignals];
    int secondClk;
};

// Divider and achieved frequency for a peripheral clock, the divider in use
// and the requested frequency. Dividers 1..255 give clk / (2 * divider); 256
// means no division. A clock below 1 leaves both unchanged.
struct SpiDivider {
    int sclkDiv;
    int freq;
};
SpiDivider spi_clock_divider(int clk, int sclkDiv, int freq);

class CSpiBase : public CPeripheral {
public:
    CSpiBase(const CPinCodeGen* emitter, const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
             const char* irqCallbackId, const char* clockItemCopy, const char* sspName,
             const SpiPinFunctions& functions, const SpiFastPads& fast, const std::string& className);

    std::string Save() override;
    bool Load(const std::string& key, const std::string& value) override;
    void Reset() override;
    bool DoValidate() override;
    std::string GenSetupCode() override;
    void DoDrawEditor() override;
    void DoCollectPins(PinUseMap& uses) override;
    void DoCollectDmaItems(std::set<int>& items) override;
    void DoDraw(float x, float y, float w, float h, ImDrawList* drawList) override;

    void UpdateClockDivider();
    bool CheckMaxClock();
    // Highest SCLK of the master role with the current pins and mode.
    int MaxClock() const;

    bool First() const { return instance == 0; }
    bool Master() const { return role == 0; }
    int& Pin(int signal);
    int Pin(int signal) const { return const_cast<CSpiBase*>(this)->Pin(signal); }
    // The pads a pin selector offers for a signal in the current role.
    const std::vector<PinDef*>& Candidates(int signal) const;
    // The chosen pad of a signal is one of the fast ones.
    bool IsFastPin(int signal) const;
    // Pin-use (and link) direction of a signal: 0 output, 1 input, 2 both.
    int UseDirection(int signal) const;
    int LinkDirection(int signal) const;

    int dmaItems[2];
    std::vector<PinDef*> outCandidates[kSpiSignals], inCandidates[kSpiSignals];
    std::set<int> highSpeedPins;
    bool dmaEn[2] = {false, false};
    int role = 0;
    int freq = 0;
    int sclkDiv = 1;
    int polarity = 0, phase = 0, qualMode = 0, bitOrder = 0, transMode = 0, MOSI_dir = 0;
    int wrLen = 1, rdLen = 1, dummyLen = 1;
    bool addrEn = false, cmdEn = false;
    int intMask = 0;
    int rxThres = 0, txThres = 0;
    int addrLen = 0;
    bool slaveDataOnly = false;
    int dataWidth = 16;
    int pinClk = -1, pinMISO = -1, pinMOSI = -1, pinCSn = -1, pinWP = -1, pinHold = -1;
    std::string sspName;
    std::string clockItemCopy;
    SpiFastPads fast;
    std::string editorFunction;

private:
    void DrawPins(float labelWidth);
    void DrawSettings(float labelWidth);
    void DrawInterrupts(float labelWidth);
};

// "<family>::CSPI<a,b,c,d,e,f,g>" of a family and its template arguments.
std::string spi_class_name(const char* family, const SpiFastPads& fast);

namespace Birch {

extern const SpiPinFunctions spi_pin_functions;

// The Birch SPI over its fast pads: CSn, CLK, Hold, WP, MISO and MOSI of the
// first SPI, and the CLK pad of the second.
template <int CsnHs, int ClkHs, int HoldHs, int WpHs, int MisoHs, int MosiHs, int Spi1ClkHs>
class CSPI : public CSpiBase {
public:
    static constexpr SpiFastPads kFast{{ClkHs, CsnHs, HoldHs, WpHs, MisoHs, MosiHs}, Spi1ClkHs};

    CSPI(const CPinCodeGen* emitter, const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
         const char* irqCallbackId, const char* clockItemCopy, const char* sspName)
        : CSpiBase(emitter, name, pins, clockGateItem, irqCallbackId, clockItemCopy, sspName, spi_pin_functions, kFast,
                   spi_class_name("Birch", kFast))
    {
    }
};

using CBirchSPI = CSPI<18, 19, 20, 26, 27, 28, 7>;

}  // namespace Birch
