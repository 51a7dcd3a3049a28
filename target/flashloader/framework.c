/* The framework side of a flash loader: the vector table the host calls
 * through, the parameter block, the data buffer and the CRC routine. It sits
 * in the loader's first 4 KiB, below the chip code. */
#include "flash_loader.h"

#define FRAMEWORK_CODE __attribute__((section(".framework")))

/* Set by the linker script. */
extern uint8_t flash_buffer_start[];
extern uint8_t flash_buffer_end[];
extern uint8_t flash_stack_top[];

struct flash_params flash_params __attribute__((section(".flash_params")));

static FRAMEWORK_CODE uint32_t finish(uint32_t result)
{
    flash_params.result = result;
    return result;
}

static FRAMEWORK_CODE uint32_t init_entry(uint32_t base, uint32_t image_size, uint32_t link_address,
                                          uint32_t flags)
{
    flash_params.block_size = 0;
    flash_params.buffer = (uint32_t)flash_buffer_start;
    flash_params.buffer_size = (uint32_t)(flash_buffer_end - flash_buffer_start);
    flash_params.flags = flags;
    return finish(FlashInit((void *)base, image_size, link_address, flags));
}

static FRAMEWORK_CODE uint32_t write_entry(uint32_t block_start, uint32_t offset, uint32_t count)
{
    /* The data must have fitted the buffer. */
    if (count > (uint32_t)(flash_buffer_end - flash_buffer_start))
        return finish(RESULT_ERROR);
    return finish(FlashWrite((void *)block_start, offset, count, flash_buffer_start));
}

static FRAMEWORK_CODE uint32_t erase_entry(uint32_t block_start, uint32_t block_size)
{
    return finish(FlashErase((void *)block_start, block_size));
}

static FRAMEWORK_CODE uint32_t checksum_entry(uint32_t begin, uint32_t count)
{
    return finish(FlashChecksum((const void *)begin, count));
}

FRAMEWORK_CODE uint16_t Crc16(const uint8_t *p, uint32_t count)
{
    uint16_t crc = 0;
    while (count--) {
        crc ^= (uint16_t)(*(const volatile uint8_t *)p++ << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000u) ? (uint16_t)((crc << 1) ^ 0x1021u) : (uint16_t)(crc << 1);
    }
    return crc;
}

__attribute__((section(".vectors"), used)) const struct flash_loader_vectors flash_loader_vectors = {
    .version = FLASH_LOADER_VERSION,
    .stack_top = (uint32_t)flash_stack_top,
    .params = (uint32_t)&flash_params,
    .init = (uint32_t)init_entry,
    .write = (uint32_t)write_entry,
    .erase = (uint32_t)erase_entry,
    .checksum = (uint32_t)checksum_entry,
};
