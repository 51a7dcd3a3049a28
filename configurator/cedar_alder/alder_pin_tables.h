// Package pins of the three Alder packages and the pin lists the Alder
// peripherals are built on: every IO pad, the PWM pads and the eight
// antenna-switch positions.
#pragma once

#include <vector>

#include "records.h"

namespace Alder {

// Model indices of the chip factory.
enum AlderModel { kAlderK = 0, kAlderL, kAlderM, kAlderN, kAlderP, kAlderQ };
constexpr int kAlderModelCount = 6;

// The three pin tables, by package.
enum AlderPackageTable { kPins32 = 0, kPins40, kPins43 };
constexpr int kAlderPackageTableCount = 3;

struct AlderPins {
    explicit AlderPins(int packageTable);
    AlderPins(const AlderPins&) = delete;
    AlderPins& operator=(const AlderPins&) = delete;

    std::vector<PinDef> table;     // in package pin order
    std::vector<PinDef*> io;       // every IO pad, by ascending IO number
    std::vector<PinDef*> pwm;      // the IO pads 0 to 11, by ascending IO number
    std::vector<PinDef*> antenna;  // IO 7, 8, 10, 11, 16, 17, 18, 19; null where the package has no pad
};

// The pins of a package table (kPins32, kPins40 or kPins43), built on first
// use and kept for the program's life.
AlderPins& alder_pins(int packageTable);

}  // namespace Alder
