/* Timer and watchdog driver. */
#include "tmrdrv.h"

uint32_t TMR_GetCNT(TMR_TypeDef *timer)
{
    return timer->CNT;
}

void TMR_Reload(TMR_TypeDef *timer)
{
    /* Read-modify-write of CTRL: the other bits keep their values. */
    timer->CTRL |= TMR_CTRL_RELOAD;
}

void TMR_SetCMP(TMR_TypeDef *timer, uint32_t value)
{
    timer->CMP = value;
}

uint32_t TMR_GetCMP(TMR_TypeDef *timer)
{
    return timer->CMP;
}

void TMR_Enable(TMR_TypeDef *timer)
{
    timer->CTRL |= TMR_CTRL_ENABLE;
}

void TMR_Disable(TMR_TypeDef *timer)
{
    /* Clears only the enable bit; the mode, interrupt and watchdog bits stay as they are. */
    timer->CTRL &= ~TMR_CTRL_ENABLE;
}

/* Only bit 3 is cleared before the mode is OR-ed in. */
void TMR_SetOpMode(TMR_TypeDef *timer, uint8_t mode)
{
    timer->CTRL &= ~TMR_CTRL_MODE_CLEAR;
    timer->CTRL |= (uint32_t)mode << TMR_CTRL_MODE_SHIFT;
}

void TMR_IntEnable(TMR_TypeDef *timer)
{
    timer->CTRL |= TMR_CTRL_INT_ENABLE;
}

void TMR_IntDisable(TMR_TypeDef *timer)
{
    timer->CTRL &= ~TMR_CTRL_INT_ENABLE;
}

void TMR_WatchDogEnable(uint32_t timeout)
{
    /* A whole write: every other CTRL bit is cleared and only reload is set, before the compare
       value and then the enable and watchdog bits go in. */
    TMR0->CTRL = TMR_CTRL_RELOAD;
    TMR0->CMP = timeout;
    TMR0->CTRL |= TMR_CTRL_ENABLE | TMR_CTRL_WATCHDOG;
    TMR0_LOCK();
}

/* The timer keeps counting; only its watchdog function stops. */
void TMR_WatchDogDisable(void)
{
    /* Unlocked before CTRL changes, since enabling left timer 0 locked; it stays unlocked on
       return. */
    TMR0_UNLOCK();
    TMR0->CTRL &= ~TMR_CTRL_WATCHDOG;
}

uint8_t TMR_IntHappened(TMR_TypeDef *timer)
{
    /* Bits 6 to 11 of CTRL, shifted down; any nonzero result means a flag is set. */
    return (uint8_t)((timer->CTRL & TMR_CTRL_INT_MASK) >> TMR_CTRL_INT_SHIFT);
}

void TMR_IntClr(TMR_TypeDef *timer)
{
    timer->CTRL |= TMR_CTRL_INT_CLEAR;
}

void TMR0_LOCK(void)
{
    TMR0->LOCK = TMR0_LOCK_VALUE;
}

void TMR0_UNLOCK(void)
{
    TMR0->LOCK = TMR0_UNLOCK_KEY;
}
