/* DoProgramPage of the position-independent algorithm: word by word from any
 * word-aligned address, erasing each page as programming enters it and
 * refusing to program a word that is not erased. */
#include "eflash.h"

#define ERASED_WORD 0xFFFFFFFFu

int DoProgramPage(uint32_t DestAddr, uint32_t NumBytes, const uint8_t *pSrcBuff)
{
    if ((DestAddr & 3u) != 0 || DestAddr < EFLASH_BASE)
        return 1;
    if (NumBytes == 0)
        return 0;
    if (!eflash_range_ok(DestAddr, NumBytes))
        return 1;

    EflashProgramEnable();
    for (;;) {
        if ((DestAddr & (PAGE_SIZE - 1u)) == 0)
            erase_page(DestAddr);
        if (*(const volatile uint32_t *)DestAddr != ERASED_WORD) {
            EflashProgramDisable();
            return 1;
        }
        /* Whole words: a last step of 1 to 3 bytes still programs a word. */
        uint32_t word;
        __builtin_memcpy(&word, pSrcBuff, sizeof word);
        EflashProgram(DestAddr, word);
        if (NumBytes <= 4u)
            break;
        NumBytes -= 4u;
        DestAddr += 4u;
        pSrcBuff += 4;
    }
    EflashProgramDisable();
    return 0;
}
