#include "cedar_io_control.h"

#include "cedar_pin_code_gen.h"
#include "cedar_pin_functions.h"

namespace Cedar {

// OUT_CTRL[0] to OUT_CTRL[8] hold the pad multiplexers of IO0 to IO41.
constexpr int kOutCtrlWords = 9;

CIoControl::CIoControl(const std::vector<PinDef*>& ioPins)
    : Birch::CIoControl(ioPins, &cedarPinCodeGen, kFnRfRxEnable, kFnRfTxEnable, kOutCtrlWords)
{
}

}  // namespace Cedar
