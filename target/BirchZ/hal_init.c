/* HAL_INIT_ALL of BirchZ: caches off, the system control sequence, and the
 * controller in quad mode. */
#include "flash_algo.h"
#include "qspi_flash.h"

#define REG(addr) (*(volatile uint32_t *)(addr))

#define SYSCTRL_BASE 0x40000000u
#define SYSCTRL_04 (SYSCTRL_BASE + 0x04u)
#define SYSCTRL_20 (SYSCTRL_BASE + 0x20u)
#define SYSCTRL_24 (SYSCTRL_BASE + 0x24u)
#define SYSCTRL_60 (SYSCTRL_BASE + 0x60u)
#define SYSCTRL_100058 0x40100058u
#define SYSCTRL_100058_BITS 0x7800u
#define SETTLE_LOOPS 1000u

void HAL_INIT_ALL(void)
{
    ICacheDisable();
    DCacheDisable();

    REG(SYSCTRL_04) &= ~(1u << 18);
    REG(SYSCTRL_20) &= ~(1u << 6);
    REG(SYSCTRL_24) &= ~(1u << 5);
    for (uint32_t i = 0; i < SETTLE_LOOPS; i++)
        __asm__ volatile("" : "+r"(i)); /* keeps the empty loop */
    REG(SYSCTRL_20) |= 1u << 6;
    REG(SYSCTRL_24) |= 1u << 5;

    if ((REG(SYSCTRL_60) & 1u) == 0)
        REG(SYSCTRL_100058) |= SYSCTRL_100058_BITS;

    FlashEnableQuadMode();
}
