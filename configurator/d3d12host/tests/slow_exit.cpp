// Loaded before everything else (LD_PRELOAD): the process's exit handlers
// take two seconds, as a library's may on a heavily loaded machine.
#include <unistd.h>

namespace {

struct SlowExit {
    ~SlowExit() { usleep(2000000); }
} slow_exit;

}  // namespace
