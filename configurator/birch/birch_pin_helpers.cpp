#include "birch_pin_helpers.h"

void collect_pins_by_io(const std::vector<PinDef*>& pins, const int* ios, int n, std::vector<PinDef*>* out)
{
    for (int i = 0; i < n; i++)
        for (PinDef* p : pins)
            if (p->kind == kPinIo && p->io == ios[i]) {
                out->push_back(p);
                break;
            }
}
