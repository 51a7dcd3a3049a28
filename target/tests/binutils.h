// Runs the ARM binutils on the built files (argument vector, no shell).
#pragma once

#include <string>
#include <vector>

namespace target_test {

// Standard output of the program; throws std::runtime_error when it cannot
// run or exits with another status than 0.
std::string run_tool(const std::vector<std::string>& argv);

std::string readelf(const std::string& option, const std::string& file);
// The bytes of one section, as objcopy extracts them.
std::vector<unsigned char> section_bytes(const std::string& file, const std::string& section);

}  // namespace target_test
