// The chip factory: a model index gives a chip of that model's family. The
// families register how each of their models is built; the core knows only
// the model table.
//
// A family plugs in by linking pinloom::core, calling register_chip_family
// (or register_chip_model per model) from a static registrar in its library,
// and asking the core's CMake to link it into the program with
// pinloom_add_family(<target>).
#pragma once

#include <functional>
#include <string>

class CChip;

// Builds the chip of one model (a new object owned by the caller). It must
// leave an object on which CChip::ResetAll can be called.
using ChipConstructor = std::function<CChip*(int modelIndex)>;

void register_chip_model(int modelIndex, ChipConstructor ctor);
// Registers one constructor for every model of a family (ChipFamily).
void register_chip_family(int family, ChipConstructor ctor);
// Forgets every registration (tests).
void clear_chip_registrations();

struct ChipRegistrar {
    ChipRegistrar(int family, ChipConstructor ctor) { register_chip_family(family, std::move(ctor)); }
};

// A new, reset chip for the model; null for an index outside 0 to 14 or a
// model whose family is not part of this program (see chip_factory_error).
CChip* create_chip(int modelIndex);
// Why the last create_chip gave no chip; empty after a success.
const std::string& chip_factory_error();

// Package code of each model.
extern const int model_package_codes[15];
