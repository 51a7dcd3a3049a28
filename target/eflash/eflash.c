/* Alder embedded-flash controller operations. */
#include "eflash.h"

#define REG(addr) (*(volatile uint32_t *)(addr))

/* The record behind eflash_data; in the position-independent build it only
 * reserves its place at the start of PrgData. */
struct eflash_static eflash_data_block __attribute__((section("PrgData")));

static void wait_erase_done(void)
{
    while (REG(EFLASH_STATUS) & EFLASH_STATUS_ERASE_BUSY) {
    }
}

void EraseEFlashPage(uint32_t index)
{
    REG(EFLASH_ERASE_CMD) = (EFLASH_PAGE_ERASE_GUARD << 16) | index;
    DelayMS(1);
    wait_erase_done();
}

void EraseEFlashMas(void)
{
    REG(EFLASH_ERASE_CMD) = EFLASH_MASS_ERASE_GUARD << 16;
    DelayMS(1);
    wait_erase_done();
}

void EflashBaseTime(void)
{
    REG(EFLASH_BASE_TIME) = EFLASH_BASE_TIME_VALUE;
}

void EflashRepair(void)
{
    REG(EFLASH_CTRL) |= EFLASH_CTRL_REPAIR;
    while (REG(EFLASH_CTRL) & EFLASH_CTRL_REPAIR) {
    }
}

void EflashCacheBypass(void)
{
    REG(EFLASH_CACHE_CTRL) = EFLASH_CACHE_BYPASS;
}

void EflashCacheEna(void)
{
    REG(EFLASH_CACHE_CTRL) = EFLASH_CACHE_ENABLE;
}

void EflashCacheFlush(void)
{
    REG(EFLASH_CACHE_CTRL) = EFLASH_CACHE_FLUSH;
    while (REG(EFLASH_CACHE_STATUS) & EFLASH_CACHE_FLUSH_BUSY) {
    }
}

void EflashProgramEnable(void)
{
    REG(EFLASH_PROG_EN) = EFLASH_PROG_ENABLE;
}

void EflashProgramDisable(void)
{
    REG(EFLASH_PROG_EN) = EFLASH_PROG_DISABLE;
}

void EflashProgram(uint32_t addr, uint32_t data)
{
    REG(addr) = data;
    Delay10US(1);
    while (REG(EFLASH_STATUS) & EFLASH_STATUS_PROG_BUSY) {
    }
}

void HAL_INIT_ALL(void)
{
    eflash_data->ClkFreq = (REG(RTC_CHIP_STAT_ADDR) >> CLK_FREQ_STAT_POS) & 1u;
    EflashCacheBypass();
    EflashBaseTime();
}

void erase_page(uint32_t addr)
{
    if (addr < EFLASH_INFO_PAGE0) {
        EraseEFlashPage(((addr - EFLASH_BASE) >> PAGE_SIZE_SHIFT) & (EFLASH_MAIN_PAGES - 1));
        return;
    }
    REG(EFLASH_INFO_SEL) = EFLASH_INFO_SEL_ON;
    EraseEFlashPage(addr < EFLASH_INFO_PAGE1 ? 0u : 1u);
    REG(EFLASH_INFO_SEL) = EFLASH_INFO_SEL_OFF;
}

int eflash_range_ok(uint32_t addr, uint32_t size)
{
    /* The main array starts at EFLASH_BASE: a lower address would reach the
     * page index formula of erase_page and erase a page at the top. */
    return addr >= EFLASH_BASE && addr <= EFLASH_END && size <= EFLASH_END - addr;
}
