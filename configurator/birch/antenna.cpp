/*
 * Manages up to eight antenna-select bits, each bound to a pad chosen from the candidates of its
 * own pin function, and turns the assigned bits into one SDK call. An IO of -1 marks an unassigned
 * bit; Reset, AnyAssigned and GenSetupCode rely on that.
 */
#include "antenna.h"

#include <algorithm>

#include "periph_util.h"
#include "pin_code_gen.h"
#include "text_util.h"

namespace Birch {

CAntenna::CAntenna(const CPinCodeGen* emitter, const std::vector<PinDef*>& ioPins, int firstFunction)
    : CPeripheral("Antenna", emitter, nullptr, nullptr)
{
    for (int k = 0; k < 8; k++) emitter->EnumSupportedPins(firstFunction + k, bitCandidates[k], ioPins);
}

bool CAntenna::AnyAssigned() const
{
    return std::any_of(std::begin(pins), std::end(pins), [](int io) { return io >= 0; });
}

std::string CAntenna::Save()
{
    std::string s;
    s.reserve(200);
    s += "pins=";
    for (int io : pins) s += str_format("%d|", io);
    return s;
}

bool CAntenna::Load(const std::string& key, const std::string& value)
{
    if (key != "pins") return false;
    int read[8];
    // The list is parsed into a copy so a bad list leaves pins unchanged.
    std::copy(pins, pins + 8, read);
    if (!read_list(value, 8, 1, true, [&](size_t k, const std::string& item) { return read_pin(item, read[k]); }))
        return false;
    std::copy(read, read + 8, pins);
    return true;
}

void CAntenna::Reset() { std::fill(std::begin(pins), std::end(pins), -1); }

std::string CAntenna::GenSetupCode()
{
    if (!AnyAssigned()) return {};
    // The array holds only assigned IOs, so its size counts them: bits 0 and 3 at IO 5 and 9 give
    // {5,9,} and a count of 2.
    std::string s = "{\n    static const uint8_t ant_pins[] = {";
    for (int io : pins)
        if (io >= 0) s += str_format("%d,", io);
    s += "};\n    PINCTRL_EnableAntSelPins(sizeof(ant_pins) / sizeof(ant_pins[0]), ant_pins);\n}\n";
    return s;
}

void CAntenna::DoCollectPins(PinUseMap& uses)
{
    for (int k = 0; k < 8; k++) add_io_use(*this, uses, pins[k], str_format("%s.bit[%d]", name.c_str(), k), kUseOutput);
}

}  // namespace Birch
