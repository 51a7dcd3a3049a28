/*
 * Returns the real path of the file holding this function, found by dladdr; the unresolved name if
 * realpath fails, empty if dladdr finds none.
 */
#include "module_file.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

std::string winelib_module_file()
{
    Dl_info info = {};
    if (!dladdr(reinterpret_cast<void*>(&winelib_module_file), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}
