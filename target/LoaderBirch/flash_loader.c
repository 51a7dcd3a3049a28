/* LoaderBirch: the chip functions of the Birch flash loader; the mask ROM
 * erases and programs. */
#include "birch_rom.h"
#include "flash_loader.h"

#define BLOCK_SIZE 8192u

uint32_t FlashInit(void *base_of_flash, uint32_t image_size, uint32_t link_address, uint32_t flags)
{
    (void)base_of_flash;
    (void)image_size;
    (void)link_address;
    (void)flags;
    flash_params.block_size = BLOCK_SIZE;
    return OVERRIDE_PAGE_SIZE | RESULT_OK;
}

uint32_t FlashWrite(void *block_start, uint32_t offset_into_block, uint32_t count, const uint8_t *buffer)
{
    if (offset_into_block != 0)
        return RESULT_ERROR;
    return ROM_program_flash((uint32_t)block_start, buffer, ROM_WORD_COUNT(count)) == 0 ? RESULT_OK
                                                                                         : RESULT_ERROR;
}

/* The ROM erases while it programs. */
uint32_t FlashErase(void *block_start, uint32_t block_size)
{
    (void)block_start;
    (void)block_size;
    return RESULT_OK;
}

uint32_t FlashChecksum(const void *begin, uint32_t count)
{
    return Crc16((const uint8_t *)begin, count);
}
