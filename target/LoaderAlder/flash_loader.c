/* LoaderAlder: writes each block through the embedded-flash driver. */
#include "eflash.h"
#include "flash_loader.h"

uint32_t FlashWrite(void *block_start, uint32_t offset_into_block, uint32_t count, const uint8_t *buffer)
{
    if (offset_into_block != 0)
        return RESULT_ERROR;
    return DoProgramPage((uint32_t)block_start, count, buffer) == 0 ? RESULT_OK : RESULT_ERROR;
}
