/* Flash-loader framework, version 2: the chip functions that a loader
 * implements, and the services the framework offers them. */
#ifndef FLASH_LOADER_H
#define FLASH_LOADER_H

#include <stdint.h>

#include "flash_loader_abi.h"

uint32_t FlashInit(void *base_of_flash, uint32_t image_size, uint32_t link_address, uint32_t flags);
uint32_t FlashWrite(void *block_start, uint32_t offset_into_block, uint32_t count, const uint8_t *buffer);
uint32_t FlashErase(void *block_start, uint32_t block_size);
uint32_t FlashChecksum(const void *begin, uint32_t count);

/* The parameter block shared with the host. */
extern struct flash_params flash_params;

/* CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR). */
uint16_t Crc16(const uint8_t *p, uint32_t count);

#endif
