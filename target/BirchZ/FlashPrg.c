/* BirchZ programming (both builds): the ROM erases and programs; UnInit
 * leaves the interface as Init set it. */
#include "birch_rom.h"
#include "flash_algo.h"

int UnInit(uint32_t fnc)
{
    (void)fnc;
    return 0;
}

/* The caller's buffer must hold NumBytes rounded up to a multiple of 4. */
int DoProgramPage(uint32_t DestAddr, uint32_t NumBytes, const uint8_t *pSrcBuff)
{
    return ROM_program_flash(DestAddr, pSrcBuff, ROM_WORD_COUNT(NumBytes));
}
