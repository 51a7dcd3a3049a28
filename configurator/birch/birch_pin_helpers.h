// Pin-list helpers of the family databases, shared with the Cedar and Alder
// families.
#pragma once

#include <vector>

#include "records.h"

// For each of the n IO numbers of ios, in order, appends to *out the first IO
// pad (kind 3) of pins with that IO number; numbers without such a pad add
// nothing. *out is appended to, never cleared.
void collect_pins_by_io(const std::vector<PinDef*>& pins, const int* ios, int n, std::vector<PinDef*>* out);
