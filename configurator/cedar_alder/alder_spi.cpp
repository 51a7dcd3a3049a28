/*
 * Turns a requested SPI clock into the block's rate and prescale pair, saves and loads the
 * settings as key=value pairs, and writes the pad mux and apSSP_ set-up code. The pair itself is
 * never saved. A loaded frequency marks it stale, and DeriveLoadedDivider derives it again from
 * the current clock before the check or code generation uses it. Editor changes go through
 * SetFrequency at once.
 */
#include "alder_spi.h"

#include <climits>

#include "alder_pin_code_gen.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

const char* const spi_format_names[3] = {"Motorola", "TI Synchronous", "National Microwire"};

// Tries each even prescaler from min(d, 254) down to 2 and keeps the one that leaves the smallest
// remainder of d; a tie keeps the larger prescaler. Example at clk 24000000 and f 10000: d is
// 2400, 254 leaves 114 and 240 leaves 0, so prescale is 240, rate is 9 and 10000 Hz is reached.
SpiDivider spi_divider(int clk, int f)
{
    SpiDivider r;
    int d = f < 370 ? 0 : clk / f;
    if (d > 2) {
        int p = d < 254 ? d : 254;
        p &= ~1;
        int best = p, bestErr = d;
        for (; p >= 2; p -= 2) {
            int q = d / p;
            // q only grows as p falls, so once rate + 1 would pass 256, no smaller prescaler fits.
            if (q > 256) break;
            int err = d - q * p;
            if (err < bestErr) best = p, bestErr = err;
        }
        r.clockPrescale = best;
        r.clockRate = d / best - 1;
    }
    // With d of 2 or less, the defaults stay: rate 0, prescale 2, half the clock.
    r.frequency = clk / ((r.clockRate + 1) * r.clockPrescale);
    return r;
}

CSPI::CSPI(const char* name, const std::vector<PinDef*>& ioPins, const char* clockGateItem, const char* irqCallbackId,
           const char* resetItem, const char* blockName)
    : CPeripheral(name, &alderPinCodeGen, clockGateItem, irqCallbackId), blockName(blockName ? blockName : ""),
      resetItem(resetItem ? resetItem : ""), ioPins(ioPins)
{
    CSPI::Reset();
}

const char* CSPI::FormatName() const
{
    return frameFormat >= 0 && frameFormat < kFormatCount ? spi_format_names[frameFormat] : nullptr;
}

std::string CSPI::Save()
{
    std::string s = CPeripheral::Save();
    const std::pair<const char*, int> pairs[] = {
        {"mode", frameFormat}, {"freq", frequency}, {"polarity", polarity}, {"phase", phase},
        {"dataWidth", dataWidth}, {"pinClk", pinClk}, {"pinMISO", pinMISO}, {"pinMOSI", pinMOSI},
        {"pinCSn", pinCSn},
    };
    // Written as key=value with a trailing comma; clockRate and clockPrescale are left out.
    for (const auto& [key, value] : pairs) s += str_format("%s=%d,", key, value);
    return s;
}

bool CSPI::Load(const std::string& key, const std::string& value)
{
    struct Field {
        const char* key;
        int* field;
        int lo, hi;  // lo -1: a pin
    };
    const Field fields[] = {
        {"mode", &frameFormat, 0, kFormatCount - 1},
        {"freq", &frequency, 0, INT_MAX},
        {"polarity", &polarity, 0, 1},
        {"phase", &phase, 0, 1},
        {"dataWidth", &dataWidth, 4, 16},
        {"pinClk", &pinClk, -1, 0},
        {"pinMISO", &pinMISO, -1, 0},
        {"pinMOSI", &pinMOSI, -1, 0},
        {"pinCSn", &pinCSn, -1, 0},
    };
    for (const Field& f : fields)
        if (key == f.key) {
            // Pins go through read_pin and the other fields are range-checked; a bad value fails
            // the load and leaves the flag unset.
            if (!(f.lo < 0 ? read_pin(value, *f.field) : read_int(value, *f.field, f.lo, f.hi))) return false;
            if (f.field == &frequency) dividerFromLoad_ = true;
            return true;
        }
    return CPeripheral::Load(key, value);
}

void CSPI::Reset()
{
    CPeripheral::Reset();
    frameFormat = 0;
    clockRate = 0;
    clockPrescale = 2;
    polarity = phase = 0;
    dataWidth = 16;
    pinClk = pinMISO = pinMOSI = pinCSn = -1;
    // Read after rate and prescale are reset, so it is half the current clock.
    frequency = GetClock() / ((clockRate + 1) * clockPrescale);
    dividerFromLoad_ = false;
}

void CSPI::SetFrequency(int f)
{
    SpiDivider d = spi_divider(GetClock(), f);
    clockRate = d.clockRate;
    clockPrescale = d.clockPrescale;
    frequency = d.frequency;
    dividerFromLoad_ = false;
}

void CSPI::DeriveLoadedDivider()
{
    // A gated block keeps the flag, so the pair is derived once the clock is on. The frequency
    // stays as loaded rather than the one reached.
    if (!dividerFromLoad_ || !enableClk) return;
    SpiDivider d = spi_divider(GetClock(), frequency);
    clockRate = d.clockRate;
    clockPrescale = d.clockPrescale;
    dividerFromLoad_ = false;
}

bool CSPI::DoValidate()
{
    if (!enableClk) return true;
    DeriveLoadedDivider();
    if (!FormatName()) Error("frame format %d is not valid.", frameFormat);
    if (clockPrescale < 2 || clockPrescale >= 255) Error("frequency out of range.");
    if (pinClk < 0) Warning("Pin CLK not specified.");
    if (pinMOSI < 0 && pinMISO < 0) Warning("PIN MOSI and MISO are all not specified.");
    return true;
}

std::string CSPI::GenSetupCode()
{
    std::string s;
    const char* n = name.c_str();
    // Pads are muxed whether or not the clock is on. MISO becomes a general pad, with the block's
    // data input selected onto it.
    if (pinClk >= 0) s += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_%s_CLK);\n", pinClk, n);
    if (pinMOSI >= 0) s += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_%s_DO);\n", pinMOSI, n);
    if (pinCSn >= 0) s += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_%s_SSN);\n", pinCSn, n);
    if (pinMISO >= 0) {
        s += str_format("PINCTRL_SetPadMux(%d, IO_SOURCE_GENERAL);\n", pinMISO);
        s += str_format("PINCTRL_SelSpiDiIn(SPI_PORT_%d, %d);\n", instance, pinMISO);
    }
    if (enableClk) {
        // Rate and prescale must be current before they are printed.
        DeriveLoadedDivider();
        const char* b = blockName.c_str();
        const char* r = resetItem.c_str();
        // eDataSize is the width minus one, so 16 bits is written as 15.
        s += str_format("{\n"
                        "    apSSP_sDeviceControlBlock param;\n"
                        "\n"
                        "    apSSP_Initialize(%s);\n"
                        "\n"
                        "    SYSCTRL_ResetBlock(%s);\n"
                        "    SYSCTRL_ReleaseBlock(%s);\n"
                        "\n"
                        "    /* Set Device Parameters */\n"
                        "    param.ClockRate        = %d;  // sspclkout = sspclk/(ClockPrescale*(ClockRate+1))\n"
                        "    param.ClockPrescale    = %d;  // Must be an even number from 2 to 254\n"
                        "    param.eSCLKPhase       = (apSSP_eSCLKPhase)%d;\n"
                        "    param.eSCLKPolarity    = (apSSP_eSCLKPolarity)%d;\n"
                        "    param.eFrameFormat     = (apSSP_eFrameFormat)%d;\n"
                        "    param.eDataSize        = (apSSP_eDataSize)%lld;\n"
                        "    param.eLoopBackMode    = apSSP_LOOPBACKOFF;\n"
                        "    param.eMasterSlaveMode = apSSP_MASTER;\n"
                        "    param.eSlaveOutput     = apSSP_SLAVEOUTPUTDISABLED;\n"
                        "    apSSP_DeviceParametersSet(%s, &param);\n"
                        "}\n",
                        b, r, r, clockRate, clockPrescale, phase, polarity, frameFormat, (long long)dataWidth - 1, b);
    }
    return s + CPeripheral::GenSetupCode();
}

void CSPI::DoCollectPins(PinUseMap& uses)
{
    // MISO is the one input; the other three pins are outputs.
    add_io_use(*this, uses, pinClk, name + ".CLK", kUseOutput);
    add_io_use(*this, uses, pinMISO, name + ".MISO", kUseInput);
    add_io_use(*this, uses, pinMOSI, name + ".MOSI", kUseOutput);
    add_io_use(*this, uses, pinCSn, name + ".CSn", kUseOutput);
}

}  // namespace Alder
