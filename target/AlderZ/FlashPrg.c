/* AlderZ entry points: the position-independent Alder flash algorithm. */
#include "eflash.h"
#include "flash_algo.h"

int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)adr;
    (void)clk;
    (void)fnc;
    HAL_INIT_ALL();
    return 0;
}

int UnInit(uint32_t fnc)
{
    (void)fnc;
    EflashCacheEna();
    EflashCacheFlush();
    return 0;
}

/* Pages are erased while programming. */
int EraseSector(uint32_t adr)
{
    (void)adr;
    return 0;
}

int ProgramPage(uint32_t adr, uint32_t sz, const uint8_t *buf)
{
    return DoProgramPage(adr, sz, buf);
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
