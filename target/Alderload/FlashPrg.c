/* Alderload entry point of its own: the Alder flash algorithm linked for RAM
 * at 0x20000000 only flushes the cache at UnInit. */
#include "eflash.h"
#include "flash_algo.h"

int UnInit(uint32_t fnc)
{
    (void)fnc;
    EflashCacheFlush();
    return 0;
}
