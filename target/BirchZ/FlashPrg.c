/* BirchZ entry points (both builds): the ROM does the erasing and
 * programming, Init prepares the flash interface. */
#include "birch_rom.h"
#include "flash_algo.h"
#include "hal_init.h"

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
    return 0;
}

/* The ROM erases while it programs. */
int EraseSector(uint32_t adr)
{
    (void)adr;
    return 0;
}

/* The caller's buffer must hold sz rounded up to a multiple of 4. */
static int DoProgramPage(uint32_t DestAddr, uint32_t NumBytes, const uint8_t *pSrcBuff)
{
    return ROM_program_flash(DestAddr, pSrcBuff, ROM_WORD_COUNT(NumBytes));
}

int ProgramPage(uint32_t adr, uint32_t sz, const uint8_t *buf)
{
    return DoProgramPage(adr, sz, buf);
}
