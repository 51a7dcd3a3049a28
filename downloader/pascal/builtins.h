// The names every script can use without declaring them: types, constants
// and routines of the run-time library.
#pragma once

#include "symbols.h"
#include "types.h"

namespace pascal {

// Declares the built-in names in the table's current (system) scope.
void RegisterBuiltins(TSymbolTable& symbols, TTypes& types);

}  // namespace pascal
