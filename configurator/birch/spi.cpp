/*
 * Implements the SPI controller model shared by the families. The constructor binds an instance to
 * its DMA requests and to per-signal candidate pads, and the settings live as plain fields that
 * one key table saves and loads. The frequency is the one derived value: spi_clock_divider maps a
 * request to a divider and the frequency that divider gives, and editing, validation and code
 * generation all run it against the current peripheral clock. Pin choices feed the maximum-clock
 * check, the pin-use map and the pin selection code.
 */
#include "spi.h"

#include <climits>
#include <cstdint>

#include "birch_dma.h"
#include "birch_pin_functions.h"
#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

// Each row lists the signals in SpiSignal order, so the constructor's lookup by [instance][signal]
// lands on the matching function.
const SpiPinFunctions spi_pin_functions = {
    // CLK, CSn, Hold, WP, MISO, MOSI
    {{kFnSpi0ClkOut, kFnSpi0CsnOut, kFnSpi0HoldOut, kFnSpi0WpOut, kFnSpi0MisoOut, kFnSpi0MosiOut},
     {kFnSpi1ClkOut, kFnSpi1CsnOut, kFnSpi1HoldOut, kFnSpi1WpOut, kFnSpi1MisoOut, kFnSpi1MosiOut}},
    {{kFnSpi0ClkIn, kFnSpi0CsnIn, kFnSpi0HoldIn, kFnSpi0WpIn, kFnSpi0MisoIn, kFnSpi0MosiIn},
     {kFnSpi1ClkIn, kFnSpi1CsnIn, kFnSpi1HoldIn, kFnSpi1WpIn, kFnSpi1MisoIn, kFnSpi1MosiIn}},
};

}  // namespace Birch

// CSn comes before CLK in the template arguments, matching CSPI's parameter order; CBirchSPI's
// pads give "Birch::CSPI<18,19,20,26,27,28,7>".
std::string spi_class_name(const char* family, const SpiFastPads& f)
{
    return str_format("%s::CSPI<%d,%d,%d,%d,%d,%d,%d>", family, f.pad[kSpiCsn], f.pad[kSpiClk], f.pad[kSpiHold],
                      f.pad[kSpiWp], f.pad[kSpiMiso], f.pad[kSpiMosi], f.secondClk);
}

// A divider below 1 is read as 1 and a frequency below 1 as 12 MHz; prev is the frequency the
// divider in use gives. In the plain case d = clk / (2 * freq): for 48 MHz and 12 MHz, d is 2 and
// the result is {2, 12000000}. A request above clk / 2 gives d 0 and the undivided {256, clk}; one
// that needs 256 or more is held at 255 with clk / 510.
SpiDivider spi_clock_divider(int clk, int sclkDiv, int freq)
{
    SpiDivider r{sclkDiv, freq};
    if (clk < 1) return r;
    int64_t P = clk;
    int64_t d0 = sclkDiv < 1 ? 1 : sclkDiv;
    int64_t f = freq < 1 ? 12000000 : freq;
    int64_t prev = d0 < 256 ? P / (2 * d0) : P;
    int64_t d = P / (2 * f);
    if (d < 1) {
        r = {256, clk};
    } else if (d >= 256) {
        d = 255;
        r = {255, (int)(P / 510)};
    } else {
        r = {(int)d, (int)(P / (2 * d))};
    }
    // Integer division can map a small step back onto the current divider, which would freeze an
    // input that moves in steps. With clk 48 MHz and divider 10 (2.4 MHz), a request of 2398000
    // gives d 10 again, so d becomes 11 and the result is {11, 2181818}.
    if (r.freq == prev && d >= 1 && d <= 255) {
        // The request did not move the frequency: step the divider one place
        // towards it along 255, 254, ..., 1, 256.
        if (f > prev) {
            if (--d == 0) return {256, clk};
        } else if (f < prev) {
            d = d + 1 > 255 ? 255 : d + 1;
        }
        r = {(int)d, (int)(P / (2 * d))};
    } else if (d0 == 256 && r.sclkDiv == 256 && f < P) {
        // Already undivided and the request lies below the input clock but
        // above half of it: the next step down is divider 1.
        r = {1, (int)(P / 2)};
    }
    // From divider 256 at 48 MHz, a request of 47998000 yields d 0, so the branch above returns
    // {1, 24000000} instead of staying undivided.
    return r;
}

// v - 1 for the generated counts; a loaded INT_MIN stays as it is.
static int less_one(int v) { return v == INT_MIN ? v : v - 1; }

// Null sspName or clockItemCopy become empty strings. Candidate lists are built once per signal
// for both directions, because the role can change later and Candidates picks between them.
CSpiBase::CSpiBase(const CPinCodeGen* emitter, const char* name, const std::vector<PinDef*>& pins,
                   const char* clockGateItem, const char* irqCallbackId, const char* clockItemCopy,
                   const char* sspName, const SpiPinFunctions& functions, const SpiFastPads& fast,
                   const std::string& className)
    : CPeripheral(name, emitter, clockGateItem, irqCallbackId), sspName(sspName ? sspName : ""),
      clockItemCopy(clockItemCopy ? clockItemCopy : ""), fast(fast), editorFunction(className + "::DoDrawEditor")
{
    // Both families number these requests alike.
    dmaItems[0] = First() ? Birch::kDmaSpi0Rx : Birch::kDmaSpi1Rx;
    dmaItems[1] = First() ? Birch::kDmaSpi0Tx : Birch::kDmaSpi1Tx;
    // IsFastPin and MaxClock consult this set for instances other than the first.
    highSpeedPins = emitter->GetHighSpeedPins();
    int which = First() ? 0 : 1;
    for (int s = 0; s < kSpiSignals; s++) {
        emitter->EnumSupportedPins(functions.output[which][s], outCandidates[s], pins);
        emitter->EnumSupportedPins(functions.input[which][s], inCandidates[s], pins);
    }
    maxClock = -1;
    // Reset runs last, so freq derives from GetClock with divider 1.
    CSpiBase::Reset();
}

// Any value outside the six named signals falls to pinMOSI.
int& CSpiBase::Pin(int signal)
{
    switch (signal) {
    case kSpiClk: return pinClk;
    case kSpiCsn: return pinCSn;
    case kSpiHold: return pinHold;
    case kSpiWp: return pinWP;
    case kSpiMiso: return pinMISO;
    default: return pinMOSI;
    }
}

const std::vector<PinDef*>& CSpiBase::Candidates(int signal) const
{
    // An output pad is offered when the role and the MISO test disagree: a master drives every
    // signal but MISO, and a slave drives only MISO.
    bool output = Master() != (signal == kSpiMiso);
    return output ? outCandidates[signal] : inCandidates[signal];
}

// Unassigned signals are never fast. The first SPI needs each signal on its own fast pad; the
// others need CLK on secondClk and every other signal in the high-speed set.
bool CSpiBase::IsFastPin(int signal) const
{
    int io = Pin(signal);
    if (io < 0) return false;
    if (First()) return io == fast.pad[signal];
    if (signal == kSpiClk) return io == fast.secondClk;
    return highSpeedPins.count(io) > 0;
}

// Dual and quad modes make MISO and MOSI two-way. Otherwise clock and select follow the role and
// the two data lines run opposite ways, while Hold and WP always count as both.
int CSpiBase::UseDirection(int signal) const
{
    switch (signal) {
    case kSpiClk:
    case kSpiCsn: return Master() ? kUseOutput : kUseInput;
    case kSpiMiso: return qualMode != 0 ? kUseBoth : Master() ? kUseInput : kUseOutput;
    case kSpiMosi: return qualMode != 0 ? kUseBoth : Master() ? kUseOutput : kUseInput;
    default: return kUseBoth;
    }
}

// Unlike UseDirection, this also returns 2 for MOSI whenever MOSI_dir is nonzero.
int CSpiBase::LinkDirection(int signal) const
{
    switch (signal) {
    case kSpiClk:
    case kSpiCsn: return Master() ? 1 : 0;
    case kSpiMiso: return qualMode != 0 ? 2 : Master() ? 0 : 1;
    case kSpiMosi: return qualMode != 0 || MOSI_dir != 0 ? 2 : Master() ? 1 : 0;
    default: return 2;
    }
}

namespace {
// Binds one saved key to either an int field or a bool flag. A lo of -1 sends the value through
// read_pin, and other fields go through read_int over lo..hi.
struct SpiKey {
    const char* key;
    int CSpiBase::*field;
    bool CSpiBase::*flag;
    int lo = 0, hi = INT_MAX;  // of a field; lo -1: a pin
};
// The saved pairs in their order; dmaEn follows them.
const SpiKey kSpiKeys[] = {
    {"role", &CSpiBase::role, nullptr, 0, 1},
    {"qualMode", &CSpiBase::qualMode, nullptr, 0, 2},
    {"bitOrder", &CSpiBase::bitOrder, nullptr, 0, 1},
    {"transMode", &CSpiBase::transMode, nullptr, 0, 9},
    {"wrLen", &CSpiBase::wrLen, nullptr, 1, 512},
    {"rdLen", &CSpiBase::rdLen, nullptr, 1, 512},
    {"dummyLen", &CSpiBase::dummyLen, nullptr, 1, 4},
    {"freq", &CSpiBase::freq, nullptr, INT_MIN},
    {"polarity", &CSpiBase::polarity, nullptr, 0, 1},
    {"phase", &CSpiBase::phase, nullptr, 0, 1},
    {"dataWidth", &CSpiBase::dataWidth, nullptr, 8, 32},
    {"slaveDataOnly", nullptr, &CSpiBase::slaveDataOnly},
    {"addrEn", nullptr, &CSpiBase::addrEn},
    {"addrLen", &CSpiBase::addrLen, nullptr, 0, 3},
    {"MOSI_dir", &CSpiBase::MOSI_dir, nullptr, 0, 1},
    {"cmdEn", nullptr, &CSpiBase::cmdEn},
    {"intMask", &CSpiBase::intMask, nullptr},
    {"rxThres", &CSpiBase::rxThres, nullptr, 0, 255},
    {"txThres", &CSpiBase::txThres, nullptr, 0, 255},
    {"pinClk", &CSpiBase::pinClk, nullptr, -1},
    {"pinMISO", &CSpiBase::pinMISO, nullptr, -1},
    {"pinMOSI", &CSpiBase::pinMOSI, nullptr, -1},
    {"pinCSn", &CSpiBase::pinCSn, nullptr, -1},
    {"pinWP", &CSpiBase::pinWP, nullptr, -1},
    {"pinHold", &CSpiBase::pinHold, nullptr, -1},
};
}  // namespace

// Writes the base pairs, then every table entry as key=value with flags as 0 or 1, then both DMA
// flags. sclkDiv is not written, because GenSetupCode derives it again.
std::string CSpiBase::Save()
{
    std::string s = CPeripheral::Save();
    for (const SpiKey& k : kSpiKeys)
        s += str_format("%s=%d,", k.key, k.field ? this->*k.field : (this->*k.flag ? 1 : 0));
    s += str_format("%s=%d,", "dmaEn[0]", dmaEn[0] ? 1 : 0);
    s += str_format("%s=%d,", "dmaEn[1]", dmaEn[1] ? 1 : 0);
    return s;
}

// The first table entry with a matching key decides the result; unknown keys fall through to the
// base class.
bool CSpiBase::Load(const std::string& key, const std::string& value)
{
    for (const SpiKey& k : kSpiKeys) {
        if (key != k.key) continue;
        if (!k.field) return read_flag(value, this->*k.flag);
        return k.lo == -1 ? read_pin(value, this->*k.field) : read_int(value, this->*k.field, k.lo, k.hi);
    }
    if (key == "dmaEn[0]") return read_flag(value, dmaEn[0]);
    if (key == "dmaEn[1]") return read_flag(value, dmaEn[1]);
    return CPeripheral::Load(key, value);
}

// freq ends at half the peripheral clock, the output of divider 1.
void CSpiBase::Reset()
{
    CPeripheral::Reset();
    dmaEn[0] = dmaEn[1] = false;
    sclkDiv = 1;
    role = qualMode = bitOrder = transMode = MOSI_dir = polarity = phase = 0;
    wrLen = rdLen = dummyLen = 1;
    addrEn = cmdEn = slaveDataOnly = false;
    intMask = rxThres = txThres = addrLen = 0;
    dataWidth = 16;
    pinClk = pinMISO = pinMOSI = pinCSn = pinWP = pinHold = -1;
    freq = GetClock() / (2 * sclkDiv);
}

// Snaps freq to what the divider can reach and stores that divider; it runs on every frequency
// edit and on validation.
void CSpiBase::UpdateClockDivider()
{
    SpiDivider d = spi_clock_divider(GetClock(), sclkDiv, freq);
    sclkDiv = d.sclkDiv;
    freq = d.freq;
}

// On the first SPI, any signal off its fast pad limits the clock to 20 MHz. With all six on fast
// pads, Write Only and Read Only (transMode 1 and 2) allow 96 MHz and the other modes 48 MHz.
// Other instances reach 24 MHz only with CLK on secondClk and every other pin in the high-speed
// set.
int CSpiBase::MaxClock() const
{
    if (First()) {
        for (int s = 0; s < kSpiSignals; s++)
            if (Pin(s) != fast.pad[s]) return 20000000;
        return transMode == 1 || transMode == 2 ? 96000000 : 48000000;
    }
    if (pinClk != fast.secondClk) return 20000000;
    for (int s = 0; s < kSpiSignals; s++)
        if (s != kSpiClk && !highSpeedPins.count(Pin(s))) return 20000000;
    return 24000000;
}

// Exceeding the limit only warns, so the design stays valid.
bool CSpiBase::CheckMaxClock()
{
    int limit = MaxClock();
    if (freq > limit)
        Warning("Overclocking: CLK (%sHz) exceeds maximum (%sHz)", format_freq(freq).c_str(),
                format_freq(limit).c_str());
    return true;
}

bool CSpiBase::DoValidate()
{
    if (!enableClk) return true;
    // The divider is refreshed first, so the check compares the achievable frequency rather than
    // the raw request.
    UpdateClockDivider();
    if (pinClk < 0) Warning("Pin CLK not specified.");
    if (pinMISO < 0 && pinMOSI < 0) Warning("PIN MOSI and MISO are all not specified.");
    if (Master()) CheckMaxClock();
    return true;
}

std::string CSpiBase::GenSetupCode()
{
    std::string s;
    bool anyPin = false;
    for (int sig = 0; sig < kSpiSignals; sig++) anyPin |= Pin(sig) >= 0;
    // Once at least one signal has a pad, the unset signals are passed as kNoPin.
    if (anyPin) {
        auto io = [&](int sig) { return Pin(sig) >= 0 ? Pin(sig) : kNoPin; };
        s += pinCodeGen->Emit_PINCTRL_SelSpiPins(instance, io(kSpiClk), io(kSpiCsn), io(kSpiHold), io(kSpiWp),
                                                  io(kSpiMiso), io(kSpiMosi));
    }
    if (enableClk) {
        // The divider is not saved: it is derived from the current clock here
        // too, so a design generated without a check writes the same value.
        int divider = spi_clock_divider(GetClock(), sclkDiv, freq).sclkDiv;
        // A master writes the divider less one, so divider 256 becomes 255; a slave writes 0. Data
        // width and both transfer counts are also written less one.
        s += str_format("{\n"
                        "    apSSP_sDeviceControlBlock param;\n"
                        "\n"
                        "    apSSP_Initialize(%s);\n"
                        "\n"
                        "    /* Set Device Parameters */\n"
                        "    param.eSclkDiv         = (  SPI_InterfaceTimingSclkDiv )%d;\n"
                        "    param.eSCLKPhase       = (  SPI_TransFmt_CPHA_e        )%d;\n"
                        "    param.eSCLKPolarity    = (  SPI_TransFmt_CPOL_e        )%d;\n"
                        "    param.eLsbMsbOrder     = (  SPI_TransFmt_LSB_e         )%d;\n"
                        "    param.eDataSize        = (  SPI_TransFmt_DataLen_e     )%d;\n"
                        "    param.eMasterSlaveMode = (  SPI_TransFmt_SlvMode_e     )%d;\n"
                        "    param.eReadWriteMode   = (  SPI_TransCtrl_TransMode_e  )%d;\n"
                        "    param.eQuadMode        = (  SPI_TransCtrl_DualQuad_e   )%d;\n"
                        "    param.eWriteTransCnt   = (  SPI_TransCtrl_TransCnt     )%d;\n"
                        "    param.eReadTransCnt    = (  SPI_TransCtrl_TransCnt     )%d;\n"
                        "    param.eAddrEn          = (  SPI_TransCtrl_AddrEn_e     )%d;\n"
                        "    param.eCmdEn           = (  SPI_TransCtrl_CmdEn_e      )%d;\n"
                        "    param.eInterruptMask   = (  SPI_InterruptEnableMask    )%d;\n"
                        "    param.TxThres          = (  SPI_ControlTxThres         )%d;\n"
                        "    param.RxThres          = (  SPI_ControlRxThres         )%d;\n"
                        "    param.SlaveDataOnly    = (  SPI_TransCtrl_SlvDataOnly_e)%d;\n"
                        "    param.eAddrLen         = (  SPI_TransFmt_AddrLen_e     )%d;\n"
                        "    param.eMOSI_Dir        = (  SPI_MOSI_Dir_Set_e         )%d;\n"
                        "\n"
                        "    apSSP_DeviceParametersSet(%s, &param);\n"
                        "}\n",
                        sspName.c_str(), Master() ? divider - 1 : 0, phase, polarity, bitOrder, less_one(dataWidth), role,
                        transMode, qualMode, less_one(wrLen), less_one(rdLen), addrEn ? 1 : 0, cmdEn ? 1 : 0, intMask,
                        rxThres, txThres, slaveDataOnly ? 1 : 0, addrLen, MOSI_dir, sspName.c_str());
    }
    return s + CPeripheral::GenSetupCode();
}

void CSpiBase::DoCollectPins(PinUseMap& uses)
{
    // labels is indexed by signal number in SpiSignal order, while order sets the sequence in
    // which the uses are added: CLK, CSn, MISO, MOSI, Hold, WP.
    static const int order[] = {kSpiClk, kSpiCsn, kSpiMiso, kSpiMosi, kSpiHold, kSpiWp};
    static const char* const labels[] = {"%s.CLK", "%s.CSn", "%s.Hold", "%s.WP", "%s.MISO", "%s.MOSI"};
    for (int sig : order) add_io_use(*this, uses, Pin(sig), str_format(labels[sig], name.c_str()), UseDirection(sig));
}

void CSpiBase::DoCollectDmaItems(std::set<int>& items)
{
    // A request is added only when it is enabled and its item number is not negative.
    for (int i = 0; i < 2; i++)
        if (dmaEn[i] && dmaItems[i] >= 0) items.insert(dmaItems[i]);
}
