// Loaded before everything else (LD_PRELOAD): the program is killed at the
// second rename of a save's new file over its file, as a kill between the
// two renames of a pair save ends it.
#include <dlfcn.h>

#include <csignal>
#include <cstring>

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    static int renames = 0;
    if (strstr(from, ".saving-") && ++renames == 2) raise(SIGKILL);
    return next(from, to);
}
