/* Counted delays of the position-independent algorithm: empty loops whose
 * iteration counts match the core clock that Init found. */
#include "eflash.h"

#define LOOPS_1MS_FAST 11892u
#define LOOPS_1MS_SLOW 7930u
#define LOOPS_10US_FAST 119u
#define LOOPS_10US_SLOW 79u

static void spin(uint32_t loops)
{
    for (uint32_t i = 0; i < loops; i++)
        __asm__ volatile("" : "+r"(i)); /* keeps the empty loop */
}

void DelayMS(uint32_t n)
{
    while (n--)
        spin(eflash_data->ClkFreq ? LOOPS_1MS_FAST : LOOPS_1MS_SLOW);
}

void Delay10US(uint32_t n)
{
    while (n--)
        spin(eflash_data->ClkFreq ? LOOPS_10US_FAST : LOOPS_10US_SLOW);
}
