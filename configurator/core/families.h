// Registers every chip family of the program with the chip factory. Each
// program defines it: pinloom's is written by CMake from the families that
// pinloom_add_family names.
#pragma once

void register_families();
