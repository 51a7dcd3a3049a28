/* The loader's delays: bare loops, one pass per unit. */
#include "eflash.h"

static void passes(uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        __asm__ volatile("" : "+r"(i)); /* keeps the empty loop */
}

void DelayMS(uint32_t n)
{
    passes(n);
}

void Delay10US(uint32_t n)
{
    passes(n);
}
