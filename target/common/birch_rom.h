/* Flash routines in the Birch mask ROM, called at their fixed Thumb entry
 * addresses. ROM_program_flash erases as the flash needs and returns 0 on
 * success. */
#ifndef BIRCH_ROM_H
#define BIRCH_ROM_H

#include <stdint.h>

#define ROM_PROGRAM_FLASH_ADDR 0x00003B9Bu
#define ROM_DISABLE_CONTINUOUS_ADDR 0x000007C9u
#define ROM_GET_STATUS_REG_ADDR 0x0000084Du
#define ROM_SET_STATUS_REG_ADDR 0x00000B01u
#define ROM_ENABLE_CONTINUOUS_ADDR 0x0000080Du

#define ROM_program_flash ((int (*)(uint32_t, const uint8_t *, uint32_t))ROM_PROGRAM_FLASH_ADDR)
#define ROM_FlashDisableContinuousMode ((void (*)(void))ROM_DISABLE_CONTINUOUS_ADDR)
#define ROM_FlashGetStatusReg ((uint16_t (*)(void))ROM_GET_STATUS_REG_ADDR)
#define ROM_FlashSetStatusReg ((void (*)(uint16_t))ROM_SET_STATUS_REG_ADDR)
#define ROM_FlashEnableContinuousMode ((void (*)(void))ROM_ENABLE_CONTINUOUS_ADDR)

/* The ROM programs whole words: byte counts are rounded up to a multiple of 4. */
#define ROM_WORD_COUNT(n) (((n) + 3u) & ~3u)

#endif
