/* Alderload waits on the controller's busy bits alone: its delays return at once. */
#include "eflash.h"

void DelayMS(uint32_t n)
{
    (void)n;
}

void Delay10US(uint32_t n)
{
    (void)n;
}
