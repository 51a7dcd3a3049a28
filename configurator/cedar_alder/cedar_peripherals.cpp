/*
 * Defines the Cedar peripheral constructors. Each passes the shared Cedar emitter and the Cedar
 * pin-function numbers to its Birch or generic base. The USB, WDT, SWD and antenna constructors
 * also name their editor function. The SPI and key-scan templates get their pin-function tables
 * here and are instantiated for one argument set each.
 */
#include "cedar_peripherals.h"

#include <string>

#include "cedar_pin_code_gen.h"
#include "cedar_pin_functions.h"

namespace Cedar {

CUSB::CUSB() : Birch::CUSB(&cedarPinCodeGen) { editorFunction = "Cedar::CUSB::DoDrawEditor"; }

CWDT::CWDT() : Birch::CWDT(&cedarPinCodeGen) { editorFunction = "Cedar::CWDT::DoDrawEditor"; }

CSWD::CSWD(const std::vector<PinDef*>& pins) : Birch::CSWD(&cedarPinCodeGen, pins, 4, 3, kFnSwdDataIn, kFnSwdClkIn)
{
    editorFunction = "Cedar::CSWD::DoDrawEditor";
}

CAntenna::CAntenna(const std::vector<PinDef*>& pins) : Birch::CAntenna(&cedarPinCodeGen, pins, kFnAntennaBit0)
{
    editorFunction = "Cedar::CAntenna::DoDrawEditor";
}

CQDEC::CQDEC(const std::vector<PinDef*>& pins)
    : Birch::CQDEC(&cedarPinCodeGen, pins, kFnQdecPhaseAIn, kFnQdecPhaseBIn)
{
}

CTimer::CTimer(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem,
               const char* irqCallbackId)
    : Birch::CTimer(&cedarPinCodeGen, name, pins, clockGateItem, irqCallbackId, kFnTimer0PwmA)
{
}

CPWM::CPWM(const std::vector<PinDef*>& pins, const std::vector<PinDef*>& pcapPins)
    : Birch::CPWM(&cedarPinCodeGen, pins, pcapPins, kFnPwm0A)
{
}

// These numbers match the emitter's SPI routes: the first row holds the pad functions of ports 0
// and 1, and the second row their input functions.
const SpiPinFunctions spi_pin_functions = {
    // CLK, CSn, Hold, WP, MISO, MOSI
    {{3, 4, 5, 6, 7, 8}, {9, 10, 13, 14, 11, 12}},
    {{89, 90, 91, 92, 93, 94}, {95, 96, 99, 100, 97, 98}},
};

// The template lists CSn before CLK, but kFast stores CLK first, in the table's order.
template <int CsnHs, int ClkHs, int HoldHs, int WpHs, int MisoHs, int MosiHs, int Spi1ClkHs>
CSPI<CsnHs, ClkHs, HoldHs, WpHs, MisoHs, MosiHs, Spi1ClkHs>::CSPI(const char* name, const std::vector<PinDef*>& pins,
                                                                  const char* clockGateItem,
                                                                  const char* irqCallbackId, const char* resetItem,
                                                                  const char* blockName)
    : CSpiBase(&cedarPinCodeGen, name, pins, clockGateItem, irqCallbackId, resetItem, blockName, spi_pin_functions,
               kFast, spi_class_name("Cedar", kFast))
{
}

// The constructor is defined only in this file, so CCedarSPI is the only argument set that can be
// built.
template class CSPI<36, 37, 38, 39, 40, 41, 127>;

const KeyScanPinFunctions key_scan_pin_functions = {kFnKeyScanCol0In, kFnKeyScanRow0Out, kFnKeyScanCol0Out,
                                                    kFnKeyScanRow0In};

// The editor class name is built from the arguments, e.g. "Cedar::CGenKeyScan<22,8>".
template <int Cols, int Rows>
CGenKeyScan<Cols, Rows>::CGenKeyScan(const std::vector<PinDef*>& pins)
    : CKeyScanBase(&cedarPinCodeGen, pins, Cols, Rows, key_scan_pin_functions,
                   "Cedar::CGenKeyScan<" + std::to_string(Cols) + "," + std::to_string(Rows) + ">")
{
}

// As with the SPI, only the 22-column, 8-row scanner can be constructed.
template class CGenKeyScan<22, 8>;

}  // namespace Cedar
