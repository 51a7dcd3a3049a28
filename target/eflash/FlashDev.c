/* Device descriptor of the Alder flash algorithms: one region of 8 KiB
 * sectors from 0x4000 to 0x88000, the information pages included. Each build
 * gives its own ALDER_DEVICE_NAME. */
#include "eflash_regs.h"
#include "flash_algo.h"

const struct FlashDeviceInfo FlashDevice DEVICE_DESCRIPTOR = {
    .Vers = FLASH_DRV_VERS,
    .DevName = ALDER_DEVICE_NAME,
    .DevType = ONCHIP,
    .DevAdr = EFLASH_BASE,
    .szDev = EFLASH_END - EFLASH_BASE,
    .szPage = PAGE_SIZE,
    .Res = 0,
    .valEmpty = 0xFFu,
    .toProg = 800u,
    .toErase = 3000u,
    .sectors = {{PAGE_SIZE, 0}, SECTOR_END},
};
