/*
 * Keeps one on/off flag for each of eight antenna-select bits over a fixed table of pad pointers,
 * where a null pad forces its bit off. Save writes the flags as a string of digits under "bits",
 * and Load checks that string against the pads before taking any of it. The generated set-up code
 * lists the IO numbers of the enabled bits, in bit order, for a single pin-control call. The same
 * enabled bits are reported to the pin-use map as outputs.
 */
#include "alder_antenna.h"

#include "alder_pin_code_gen.h"
#include "periph_util.h"
#include "text_util.h"

namespace Alder {

CAntenna::CAntenna(const std::vector<PinDef*>& antennaPins)
    : CPeripheral("Antenna", &alderPinCodeGen, nullptr, nullptr), antennaPins(antennaPins)
{
    // Any size but eight throws before a flag is touched, since every later loop indexes the pad
    // table up to eight.
    if (antennaPins.size() != kBits) throw "CAntenna()";
    SetAll(false);
}

void CAntenna::SetAll(bool on)
{
    // The test on the pointer keeps every padless bit false, even under SetAll(true).
    for (int i = 0; i < kBits; i++) bitEnabled[i] = on && antennaPins[i];
}

bool CAntenna::AnyEnabled() const
{
    for (bool b : bitEnabled)
        if (b) return true;
    return false;
}

std::string CAntenna::Save()
{
    std::string s = "bits=";
    // Example: bits 0 and 3 on gives "bits=10010000".
    for (bool b : bitEnabled) s += b ? '1' : '0';
    return s;
}

bool CAntenna::Load(const std::string& key, const std::string& value)
{
    if (key != "bits") return false;
    // One "0" or "1" a bit, from bit 0: the bits it gives are set, the rest
    // stay. A bit without its pin is always off: a "1" for it is no value the
    // editor gives, and the whole value is refused.
    bool onWithoutPin = false;
    // Collects the numbers of the padless bits, such as "5, 7", for the refusal message only.
    std::string without;
    for (int i = 0; i < kBits; i++)
        if (!antennaPins[i]) {
            without += str_format("%s%d", without.empty() ? "" : ", ", i);
            // Only positions present in the value are checked, so a short value cannot switch on a
            // padless bit beyond its end.
            onWithoutPin = onWithoutPin || (i < (int)value.size() && value[i] == '1');
        }
    if (value.empty() || value.size() > kBits || value.find_first_not_of("01") != std::string::npos ||
        onWithoutPin)
        return refuse_value(str_format("1 to %d bits, each \"0\" or \"1\"", kBits) +
                            (without.empty() ? "" : ", \"0\" for each bit without a pin (bit " + without + ")"));
    // Example: "101" sets bits 0 and 2, clears bit 1, and leaves bits 3 to 7 as they were.
    for (size_t i = 0; i < value.size(); i++) bitEnabled[i] = value[i] == '1';
    return true;
}

void CAntenna::Reset() { SetAll(false); }

std::string CAntenna::GenSetupCode()
{
    // With no bit enabled nothing is written, so no empty array is emitted.
    if (!AnyEnabled()) return {};
    std::string s = "{\n    static const uint8_t ant_pins[] = {";
    for (int i = 0; i < kBits; i++)
        if (bitEnabled[i]) s += str_format("%d,", antennaPins[i]->io);
    return s + "};\n    PINCTRL_EnableAntSelPins(sizeof(ant_pins) / sizeof(ant_pins[0]), ant_pins);\n}\n";
}

void CAntenna::DoCollectPins(PinUseMap& uses)
{
    for (int i = 0; i < kBits; i++)
        if (bitEnabled[i]) add_io_use(*this, uses, antennaPins[i]->io, str_format("%s.bit[%d]", name.c_str(), i),
                                      kUseOutput);
}

}  // namespace Alder
