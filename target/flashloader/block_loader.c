/* Chip functions that both loaders share: the host writes 8 KiB blocks, the
 * flash is erased while it is programmed, and the checksum is the
 * framework's CRC. Each loader adds its own FlashWrite. */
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
