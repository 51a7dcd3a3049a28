// The shared library: every aox_ export comes from the engine's core archive,
// linked whole. This unit only builds the default context at load time.
#include "context.h"

namespace {
struct LoadTime {
    LoadTime() { default_context(); }
} load_time;
}  // namespace
