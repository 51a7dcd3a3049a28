// Backward walks of the call graph from Bluetooth API functions to entry points.
#pragma once

#include <string>
#include <vector>

#include "function_db.h"

namespace elfscope {

// Adds every entry point above f to the set; false when the walk met a call
// cycle through a named function. The path is restored on return.
bool collect_roots(FuncInfo* f, FuncSet& entry_points, std::vector<FuncInfo*>& path);

// Walks from every caller of the API function, logging cycles.
void audit_api_callers(const FunctionDb& db, const std::string& api, FuncSet& entry_points);

}  // namespace elfscope
