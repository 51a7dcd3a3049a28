// Package pins of the five Birch models and the pin lists their peripherals
// are built on. Nothing is shared between two models.
#pragma once

#include <vector>

#include "records.h"

namespace Birch {

// Model indices of the chip factory.
enum BirchModel { kBirchK = 6, kBirchL, kBirchM, kBirchN, kBirchP };
constexpr int kBirchModelCount = 5;

struct ModelPins {
    explicit ModelPins(const char* description);
    ModelPins(const ModelPins&) = delete;
    ModelPins& operator=(const ModelPins&) = delete;

    std::vector<PinDef> table;         // in package pin order
    std::vector<PinDef*> io;           // every IO pad, by ascending IO number
    std::vector<PinDef*> bank0;        // IO0 to IO20
    std::vector<PinDef*> bank1;        // IO21 to IO41
    std::vector<PinDef*> fullMux;      // pads with a 7-bit output selector
    std::vector<int> adcChannels;      // IO number per ADC input, 99 for none
};

// The pins of a Birch model (model index 6 to 10), built on first use; null
// for any other index.
ModelPins* birch_model_pins(int modelIndex);

// IOs whose output selector is 7 bits wide.
bool is_full_mux_io(int io);

}  // namespace Birch
