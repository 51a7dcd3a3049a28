/* Entries that every flash algorithm here shares: Init prepares the chip,
 * EraseSector erases nothing (pages are erased while programming) and
 * ProgramPage hands the block to the build's DoProgramPage. */
#include "flash_algo.h"

int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)adr;
    (void)clk;
    (void)fnc;
    HAL_INIT_ALL();
    return 0;
}

int EraseSector(uint32_t adr)
{
    (void)adr;
    return 0;
}

int ProgramPage(uint32_t adr, uint32_t sz, const uint8_t *buf)
{
    return DoProgramPage(adr, sz, buf);
}
