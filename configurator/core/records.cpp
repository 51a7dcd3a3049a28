/*
 * Builds pin-table rows, taking IO numbers only from IO pad names.
 */
#include "records.h"

#include "text_util.h"

PinDef pin_def(const char* name, int kind, int pinIndex)
{
    return {name, kind, pinIndex, kind == kPinIo ? parse_digit_run(name) : -1};
}
