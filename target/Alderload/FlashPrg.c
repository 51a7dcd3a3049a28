/* Alderload entry points: the Alder flash algorithm linked for RAM at
 * 0x20000000, for hosts that relocate it by its relocation records. */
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
