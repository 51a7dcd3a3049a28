/* HAL_INIT_ALL of the reduced build: through the ROM, clear the flash's
 * protection bits (status bits 2 to 6 and 14) and return it to continuous
 * read mode. */
#include "birch_rom.h"
#include "flash_algo.h"

#define STATUS_KEEP_MASK 0xBF83u

void HAL_INIT_ALL(void)
{
    ROM_FlashDisableContinuousMode();
    uint16_t status = ROM_FlashGetStatusReg();
    ROM_FlashSetStatusReg((uint16_t)(status & STATUS_KEEP_MASK));
    ROM_FlashEnableContinuousMode();
}
