/* The flash-algorithm host format: the device descriptor that the host reads
 * from the DevDscr section, and the entry points it calls with the probe.
 * Entries return 0 for success and any other value for failure, except
 * Verify, which returns an address. */
#ifndef FLASH_ALGO_H
#define FLASH_ALGO_H

#include <stddef.h>
#include <stdint.h>

#define FLASH_DRV_VERS 0x0101u /* descriptor layout version */
#define ONCHIP 1u              /* DevType: flash on the chip */
#define FLASH_SECTOR_RANGES 512
#define SECTOR_END {0xFFFFFFFFu, 0xFFFFFFFFu}

struct FlashSectorRange {
    uint32_t szSector;   /* size of each sector in the range */
    uint32_t AddrSector; /* offset of the range from DevAdr */
};

struct FlashDeviceInfo {
    uint16_t Vers;
    char DevName[128];
    uint16_t DevType;
    uint32_t DevAdr;
    uint32_t szDev;
    uint32_t szPage;   /* largest block ProgramPage takes */
    uint32_t Res;
    uint8_t valEmpty;  /* content of an erased byte */
    uint32_t toProg;   /* host time-out of ProgramPage, ms */
    uint32_t toErase;  /* host time-out of an erase, ms */
    struct FlashSectorRange sectors[FLASH_SECTOR_RANGES];
};

_Static_assert(offsetof(struct FlashDeviceInfo, DevType) == 130, "descriptor layout");
_Static_assert(offsetof(struct FlashDeviceInfo, DevAdr) == 132, "descriptor layout");
_Static_assert(offsetof(struct FlashDeviceInfo, valEmpty) == 148, "descriptor layout");
_Static_assert(offsetof(struct FlashDeviceInfo, toProg) == 152, "descriptor layout");
_Static_assert(offsetof(struct FlashDeviceInfo, sectors) == 160, "descriptor layout");
_Static_assert(sizeof(struct FlashDeviceInfo) == 4256, "descriptor layout");

/* Places the descriptor where the host looks for it. */
#define DEVICE_DESCRIPTOR __attribute__((section("DevDscr"), used))

int Init(uint32_t adr, uint32_t clk, uint32_t fnc);
int UnInit(uint32_t fnc);
int EraseChip(void);
int EraseSector(uint32_t adr);
int ProgramPage(uint32_t adr, uint32_t sz, const uint8_t *buf);
uint32_t Verify(uint32_t adr, uint32_t sz, const uint8_t *buf);

/* What each build supplies to the shared entries: the chip's preparation at
 * Init and the programming of one block (0 on success). */
void HAL_INIT_ALL(void);
int DoProgramPage(uint32_t DestAddr, uint32_t NumBytes, const uint8_t *pSrcBuff);

#endif
