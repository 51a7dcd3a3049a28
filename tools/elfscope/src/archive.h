// Argument vectors of the bundle archiver `db` (7-Zip command syntax).
#pragma once

#include <string>
#include <vector>

namespace elfscope {

// Extracts one member of the password-protected archive to standard output.
std::vector<std::string> archiver_extract_command(const std::string& database_path, const std::string& member);

// Lists the archive's members.
std::vector<std::string> archiver_list_command(const std::string& database_path);

}  // namespace elfscope
