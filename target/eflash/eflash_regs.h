/* Alder embedded flash: memory map and controller registers. Plain macros,
 * so that the host-side simulator can include them too. */
#ifndef EFLASH_REGS_H
#define EFLASH_REGS_H

#define EFLASH_BASE 0x00004000u     /* main array */
#define EFLASH_SIZE 0x00080000u     /* 512 KiB, 64 pages */
#define PAGE_SIZE 8192u
#define PAGE_SIZE_SHIFT 13
#define EFLASH_INFO_PAGE0 0x00084000u
#define EFLASH_INFO_PAGE1 0x00086000u
#define EFLASH_END 0x00088000u      /* writes must end at or below this address */
#define EFLASH_MAIN_PAGES 64u

#define EFLASH_CTRL 0x000C4000u        /* bit 0: repair request, reads 1 until done */
#define EFLASH_ERASE_CMD 0x000C4004u   /* a write starts an erase */
#define EFLASH_BASE_TIME 0x000C4008u
#define EFLASH_PROG_EN 0x000C400Cu
#define EFLASH_INFO_SEL 0x000C40A0u    /* routes the next erase to the information pages */
#define EFLASH_STATUS 0x4007002Cu
#define EFLASH_CACHE_CTRL 0x40041000u
#define EFLASH_CACHE_STATUS 0x4007000Cu
#define RTC_CHIP_STAT_ADDR 0x40050004u
#define CLK_FREQ_STAT_POS 3

#define EFLASH_CTRL_REPAIR 0x1u
#define EFLASH_STATUS_PROG_BUSY 0x1u
#define EFLASH_STATUS_ERASE_BUSY 0x2u
#define EFLASH_CACHE_FLUSH_BUSY 0x10u
#define EFLASH_BASE_TIME_VALUE 0x19000u
#define EFLASH_PROG_ENABLE 2u
#define EFLASH_PROG_DISABLE 0u
#define EFLASH_INFO_SEL_ON 4u
#define EFLASH_INFO_SEL_OFF 0u
#define EFLASH_CACHE_ENABLE 0u
#define EFLASH_CACHE_FLUSH 1u
#define EFLASH_CACHE_BYPASS 2u

/* The controller accepts an erase command only with its guard value in the
 * upper 16 bits; the lower 16 bits hold the page index (page erase) or 0
 * (mass erase). The guard values are the chip's own and are not known here:
 * the two numbers below are placeholders. Take the real values from the
 * chip's documentation before these programs drive real hardware. The
 * simulated controller of the tests uses these same names. */
#define EFLASH_PAGE_ERASE_GUARD 0x5AA5u
#define EFLASH_MASS_ERASE_GUARD 0xA55Au

#endif
