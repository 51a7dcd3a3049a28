// Argument vectors of the bundle archiver `db` (7-Zip command syntax).
#pragma once

#include <string>
#include <vector>

namespace elfscope {

// Extracts one member of the password-protected archive to standard output.
std::vector<std::string> archiver_extract_command(const std::string& database_path, const std::string& member);

// Lists the archive's members.
std::vector<std::string> archiver_list_command(const std::string& database_path);

// True when the bundle database exists; otherwise says so (and how to name
// another), since the archiver's own failure would not.
bool bundle_database_exists(const std::string& database_path);

}  // namespace elfscope
