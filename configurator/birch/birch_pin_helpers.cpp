/*
 * Parses pin tables, gathers IO pads by number, and answers pad capability questions from a bit
 * matrix whose rows are built once from hexadecimal text. FunctionsBelow and IosBelow turn the
 * matrix into selector values by counting set bits.
 */
#include "birch_pin_helpers.h"

#include "text_util.h"

std::vector<PinDef> parse_pin_table(const char* description)
{
    std::vector<PinDef> table;
    // Each blank-separated word becomes one pin, indexed by its position in the table. "VBAT:0"
    // gives name VBAT and kind 0, while "IO5" keeps its whole word as the name with kind kPinIo.
    for (const std::string& word : split(description, ' ')) {
        size_t colon = word.find(':');
        int index = (int)table.size();
        if (colon == std::string::npos)
            table.push_back(pin_def(word.c_str(), kPinIo, index));
        else
            table.push_back(pin_def(word.substr(0, colon).c_str(), parse_c_int(word.substr(colon + 1)), index));
    }
    return table;
}

void collect_pins_by_io(const std::vector<PinDef*>& pins, const int* ios, int n, std::vector<PinDef*>* out)
{
    for (int i = 0; i < n; i++)
        for (PinDef* p : pins)
            if (p->kind == kPinIo && p->io == ios[i]) {
                out->push_back(p);
                // The break keeps only the first pad with a given number.
                break;
            }
}

static uint8_t hex_digit(char c) { return (uint8_t)(c <= '9' ? c - '0' : c - 'A' + 10); }

PinCapabilityMatrix::PinCapabilityMatrix(const char* const* hexRows, int ioCount, int functionCount)
    : functionCount_(functionCount)
{
    for (int io = 0; io < ioCount; io++) {
        // There is one byte per eight functions, rounded up: 152 functions give 19 bytes, read
        // from 38 hex digits of the row.
        std::vector<uint8_t> row((functionCount + 7) / 8);
        for (size_t i = 0; i < row.size(); i++)
            row[i] = (uint8_t)(hex_digit(hexRows[io][2 * i]) << 4 | hex_digit(hexRows[io][2 * i + 1]));
        rows_.push_back(std::move(row));
    }
}

const uint8_t* PinCapabilityMatrix::Row(int io) const
{
    return io >= 0 && io < (int)rows_.size() ? rows_[io].data() : nullptr;
}

bool PinCapabilityMatrix::Supports(int io, int function) const
{
    const uint8_t* row = Row(io);
    if (!row || function < 0 || function >= functionCount_) return false;
    // For example, function 10 is byte 1 with mask 0x80 >> 2 = 0x20.
    return (row[function / 8] & (0x80 >> (function % 8))) != 0;
}

int PinCapabilityMatrix::FunctionsBelow(int io, int function) const
{
    int n = 0;
    for (int f = 0; f < function; f++) n += Supports(io, f);
    return n;
}

int PinCapabilityMatrix::IosBelow(int io, int function) const
{
    int n = 0;
    for (int i = 0; i < io; i++) n += Supports(i, function);
    return n;
}
