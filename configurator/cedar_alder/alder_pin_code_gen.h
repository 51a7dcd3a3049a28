// The Alder family's pin-mux emitter: the plain base emitter. Alder classes
// write their pin lines themselves and never call it.
#pragma once

#include "pin_code_gen.h"

namespace Alder {

inline const CPinCodeGen& alder_pin_code_gen = base_pin_code_gen;

}  // namespace Alder
