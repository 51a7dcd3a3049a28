/* AlderZ entry points of its own: the position-independent Alder flash
 * algorithm turns the cache back on at UnInit and offers EraseChip. */
#include "eflash.h"
#include "flash_algo.h"

int UnInit(uint32_t fnc)
{
    (void)fnc;
    EflashCacheEna();
    EflashCacheFlush();
    return 0;
}

/* Every main page, then both information pages. */
int EraseChip(void)
{
    EflashProgramEnable();
    for (uint32_t addr = EFLASH_BASE; addr < EFLASH_END; addr += PAGE_SIZE)
        erase_page(addr);
    EflashProgramDisable();
    return 0;
}
