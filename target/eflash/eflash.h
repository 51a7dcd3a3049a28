/* Alder embedded-flash driver, compiled into every Alder flash algorithm and
 * loader. Every wait is a busy poll without a time limit: the host's own
 * time-outs end a call whose controller never finishes. */
#ifndef EFLASH_H
#define EFLASH_H

#include <stdint.h>

#include "eflash_regs.h"

/* Static data of the driver. The position-independent build reaches it
 * through r9, which the host points at PrgData; the other builds link it at
 * a fixed address. */
struct eflash_static {
    uint32_t ClkFreq; /* clock flag read at Init; selects the delay counts */
};
#ifdef STATIC_BASE_R9
register struct eflash_static *eflash_data __asm__("r9");
#else
extern struct eflash_static eflash_data_block;
#define eflash_data (&eflash_data_block)
#endif

void EraseEFlashPage(uint32_t index);
void EraseEFlashMas(void);
void EflashBaseTime(void);
void EflashRepair(void);
void EflashCacheBypass(void);
void EflashCacheEna(void);
void EflashCacheFlush(void);
void EflashProgramEnable(void);
void EflashProgramDisable(void);
void EflashProgram(uint32_t addr, uint32_t data);
void HAL_INIT_ALL(void);

/* Erases the main or information page that holds addr. */
void erase_page(uint32_t addr);

/* True when [addr, addr + size) lies in the flash, from the main array up to
 * the end of the information pages; no wrap-around. */
int eflash_range_ok(uint32_t addr, uint32_t size);

/* Programs NumBytes from pSrcBuff at DestAddr, erasing pages on the way;
 * 0 on success, 1 on failure. The builds link one of two forms. */
int DoProgramPage(uint32_t DestAddr, uint32_t NumBytes, const uint8_t *pSrcBuff);

/* Delays, each build has its own: counted loops, bare loops or nothing. */
void DelayMS(uint32_t n);
void Delay10US(uint32_t n);

#endif
