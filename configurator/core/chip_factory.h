// The chip factory: a model index gives a chip of that model's family. The
// families register how each of their models is built; the core knows only
// the model table.
//
// A family plugs in by linking pinloom::core and exporting one registration
// function that calls register_chip_family (or register_chip_model per
// model); pinloom_add_family(<target> <function>) in CMake links the library
// into the program and makes its start-up call the function.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CChip;

// Builds the chip of one model. It must leave an object on which
// CChip::ResetAll can be called.
using ChipConstructor = std::function<std::unique_ptr<CChip>(int modelIndex)>;

void register_chip_model(int modelIndex, ChipConstructor ctor);
// Registers one constructor for every model of a family (ChipFamily).
void register_chip_family(int family, ChipConstructor ctor);
// Forgets every registration (tests).
void clear_chip_registrations();

// A new, reset chip for the model; null for an index outside 0 to 14 or a
// model whose family is not part of this program (see chip_factory_error).
std::unique_ptr<CChip> create_chip(int modelIndex);
// Why the last create_chip gave no chip; empty after a success.
const std::string& chip_factory_error();

// Package code of each model.
extern const int model_package_codes[15];
