/*
 * Helpers that map IO numbers to pads, and that copy fixed-size text fields without reading or
 * writing past their ends.
 */
#include "periph_util.h"

void add_io_use(CPeripheral& p, PinUseMap& uses, int io, const std::string& label, int direction)
{
    // Both helpers ignore negative IOs, which mean no pin, and IOs that PinIndexOfIo does not map
    // to a pin.
    if (io < 0) return;
    int pin = p.PinIndexOfIo(io);
    if (pin >= 0) p.AddPinUse(uses, pin, label, direction);
}

void draw_io_link(CPeripheral& p, int io, int direction)
{
    if (io < 0) return;
    int pin = p.PinIndexOfIo(io);
    if (pin >= 0) p.DrawPinLink(pin, direction);
}

// strnlen stops at size, so a field with no terminator gives exactly size characters and is never
// read beyond its end.
std::string bounded_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void set_bounded_text(char* field, size_t size, const std::string& text)
{
    // size must be at least 1. For example, with size 64 a 70-character text copies 63 characters,
    // and bytes 63 through 63 are zeroed.
    size_t n = std::min(text.size(), size - 1);
    memcpy(field, text.data(), n);
    // All bytes after the text are zeroed, not just one terminator, so a saved record carries no
    // bytes left over from an earlier, longer text.
    memset(field + n, 0, size - n);
}

PinDef* pad_with_io(const std::vector<PinDef*>& pins, int io)
{
    // Null entries and pads that are not IO pads are skipped; the first match wins.
    for (PinDef* p : pins)
        if (p && p->kind == kPinIo && p->io == io) return p;
    return nullptr;
}
