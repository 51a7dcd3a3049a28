// The platform's exported function names and the host-task-only subset.
#pragma once

#include <set>
#include <string>

namespace elfscope {

// Every function name the platform image exports to applications (425 names).
const std::set<std::string>& platform_api_names();

// Bluetooth host stack functions that must run in the host task (195 names).
const std::set<std::string>& thread_confined_api_names();

}  // namespace elfscope
