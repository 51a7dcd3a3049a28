// Loaded before everything else (LD_PRELOAD): every allocation of 32 MiB or
// more fails, as on a machine that is short of memory.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size)
{
    if (size >= (32u << 20)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
