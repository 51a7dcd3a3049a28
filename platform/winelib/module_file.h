// The file that holds a Wine program's own code (NAME.exe.so). Under Wine,
// /proc/self/exe names Wine's loader, not the program.
#pragma once

#include <string>

std::string winelib_module_file();
