/* LoaderBirch: hands each block to the mask ROM, which erases and programs. */
#include "birch_rom.h"
#include "flash_loader.h"

uint32_t FlashWrite(void *block_start, uint32_t offset_into_block, uint32_t count, const uint8_t *buffer)
{
    if (offset_into_block != 0)
        return RESULT_ERROR;
    return ROM_program_flash((uint32_t)block_start, buffer, ROM_WORD_COUNT(count)) == 0 ? RESULT_OK
                                                                                         : RESULT_ERROR;
}
