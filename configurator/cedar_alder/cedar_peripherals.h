// The Cedar instances of the peripheral classes that the Cedar and Birch
// families share: the Birch classes on the Cedar emitter with the Cedar pad
// functions, and the Cedar SPI and key-scan templates.
#pragma once

#include "antenna.h"
#include "birch_usb.h"
#include "keyscan.h"
#include "pwm.h"
#include "qdec.h"
#include "spi.h"
#include "swd.h"
#include "timer.h"
#include "wdt.h"

namespace Cedar {

// The USB PHY on IO16 (DP) and IO17 (DM); no clock limit.
class CUSB : public Birch::CUSB {
public:
    CUSB();
};

// The watchdog.
class CWDT : public Birch::CWDT {
public:
    CWDT();
};

// The serial-wire debug pads, IO4 (data) and IO3 (clock) after reset.
class CSWD : public Birch::CSWD {
public:
    // pins: the model's IO list.
    explicit CSWD(const std::vector<PinDef*>& pins);
};

// Up to eight antenna-select outputs.
class CAntenna : public Birch::CAntenna {
public:
    explicit CAntenna(const std::vector<PinDef*>& pins);
};

// The quadrature decoder.
class CQDEC : public Birch::CQDEC {
public:
    explicit CQDEC(const std::vector<PinDef*>& pins);
};

// "TIMER0" and "TIMER1".
class CTimer : public Birch::CTimer {
public:
    CTimer(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId);
};

// The three-channel PWM and pulse capture.
class CPWM : public Birch::CPWM {
public:
    // pins: the output pads; pcapPins: the capture input pads.
    CPWM(const std::vector<PinDef*>& pins, const std::vector<PinDef*>& pcapPins);
};

extern const SpiPinFunctions spi_pin_functions;

// The Cedar SPI over the first SPI's fast pads (CSn, CLK, Hold, WP, MISO,
// MOSI) and the CLK pad of the second (127: none).
template <int CsnHs, int ClkHs, int HoldHs, int WpHs, int MisoHs, int MosiHs, int Spi1ClkHs>
class CSPI : public CSpiBase {
public:
    static constexpr SpiFastPads kFast{{ClkHs, CsnHs, HoldHs, WpHs, MisoHs, MosiHs}, Spi1ClkHs};

    CSPI(const char* name, const std::vector<PinDef*>& pins, const char* clockGateItem, const char* irqCallbackId,
         const char* resetItem, const char* blockName);
};

using CCedarSPI = CSPI<36, 37, 38, 39, 40, 41, 127>;

extern const KeyScanPinFunctions key_scan_pin_functions;

// The key scanner with Cols columns and Rows rows, in both directions.
template <int Cols, int Rows>
class CGenKeyScan : public CKeyScanBase {
public:
    explicit CGenKeyScan(const std::vector<PinDef*>& pins);
};

class CCedarKeyScan : public CGenKeyScan<22, 8> {
public:
    using CGenKeyScan::CGenKeyScan;
};

}  // namespace Cedar
