/* DoProgramPage of the fixed-address algorithm and the loader: whole 8 KiB
 * pages from a page boundary, each erased before it is programmed, with no
 * blank check. */
#include "eflash.h"

int DoProgramPage(uint32_t DestAddr, uint32_t NumBytes, const uint8_t *pSrcBuff)
{
    if ((DestAddr & (PAGE_SIZE - 1u)) != 0 || NumBytes == 0 || !eflash_range_ok(DestAddr, NumBytes))
        return 1;

    EflashProgramEnable();
    while (NumBytes > 0) {
        uint32_t chunk = NumBytes < PAGE_SIZE ? NumBytes : PAGE_SIZE;
        erase_page(DestAddr);
        /* Whole words: a chunk of 1 to 3 extra bytes still programs a word. */
        uint32_t words = (chunk + 3u) / 4u;
        for (uint32_t i = 0; i < words; i++) {
            uint32_t word;
            __builtin_memcpy(&word, pSrcBuff + 4u * i, sizeof word);
            EflashProgram(DestAddr + 4u * i, word);
        }
        DestAddr += chunk;
        pSrcBuff += chunk;
        NumBytes -= chunk;
    }
    EflashProgramDisable();
    return 0;
}
