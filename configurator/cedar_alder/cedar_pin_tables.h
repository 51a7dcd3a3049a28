// Package pins of the Cedar models, the pin lists their peripherals are
// built on, and the pad classes of the Cedar IOs. CedarL and CedarM share
// one table.
#pragma once

#include <vector>

#include "birch_gpio.h"
#include "records.h"

namespace Cedar {

// Model indices of the chip factory.
enum CedarModel { kCedarL = 11, kCedarM, kCedarN, kCedarK };

struct ModelPins {
    explicit ModelPins(const char* description);
    ModelPins(const ModelPins&) = delete;
    ModelPins& operator=(const ModelPins&) = delete;

    std::vector<PinDef> table;    // in package pin order
    std::vector<PinDef*> io;      // every IO pad, by ascending IO number
    std::vector<PinDef*> ioPads;  // the copy the peripherals receive
    std::vector<PinDef*> bank0;   // IO0 to IO20
    std::vector<PinDef*> bank1;   // IO21 to IO41
};

// The three tables, built on first use.
ModelPins& cedarPinsLM();
ModelPins& cedarPinsN();
ModelPins& cedarPinsK();
// The table of a Cedar model (index 11 to 14); null for any other index.
ModelPins* cedar_model_pins(int modelIndex);

// The pad classes: Type-A IOs, Type-B IOs and the IOs that wake the chip
// from DEEP sleep (cedarTypeAIos, cedarTypeBIos, cedarWakeupIos).
const Birch::GpioPadTypes& cedar_pad_types();

}  // namespace Cedar
