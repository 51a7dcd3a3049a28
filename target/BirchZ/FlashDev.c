/* Device descriptor of the Birch flash algorithms: 2 MiB of serial flash at
 * 0x02000000 in 4 KiB sectors. Each build gives BIRCH_DEVICE_NAME and
 * BIRCH_PAGE_SIZE. */
#include "flash_algo.h"

const struct FlashDeviceInfo FlashDevice DEVICE_DESCRIPTOR = {
    .Vers = FLASH_DRV_VERS,
    .DevName = BIRCH_DEVICE_NAME,
    .DevType = ONCHIP,
    .DevAdr = 0x02000000u,
    .szDev = 0x00200000u,
    .szPage = BIRCH_PAGE_SIZE,
    .Res = 0,
    .valEmpty = 0xFFu,
    .toProg = 800u,
    .toErase = 3000u,
    .sectors = {{0x1000u, 0}, SECTOR_END},
};
