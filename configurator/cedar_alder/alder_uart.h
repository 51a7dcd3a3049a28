// The Alder UARTs: the shared UART as it is. For an Alder chip the shared
// UART writes the Alder pad and input lines itself, so the family pin-mux
// hook stays empty.
#pragma once

#include "uart.h"

namespace Alder {

class CAlderUart : public CUart {
public:
    using CUart::CUart;
};

}  // namespace Alder
