/* Timer and watchdog driver. The functions take the timer's register block;
 * the watchdog is timer 0. Every register access is a whole 32-bit read or
 * write. */
#ifndef TMRDRV_H
#define TMRDRV_H

#include <stdint.h>

typedef struct {
    volatile uint32_t CNT;  /* counter */
    volatile uint32_t CMP;  /* compare */
    volatile uint32_t CTRL; /* enable, reload, mode, interrupt, watchdog, status */
    volatile uint32_t LOCK; /* timer 0 only */
} TMR_TypeDef;

#define TMR0_BASE 0x40001000u
#define TMR0 ((TMR_TypeDef *)TMR0_BASE)

#define TMR_CTRL_ENABLE (1u << 0)
#define TMR_CTRL_RELOAD (1u << 1)
#define TMR_CTRL_MODE_SHIFT 2
#define TMR_CTRL_MODE_CLEAR (1u << 3)
#define TMR_CTRL_INT_ENABLE (1u << 4)
#define TMR_CTRL_WATCHDOG (1u << 5)
#define TMR_CTRL_INT_SHIFT 6
#define TMR_CTRL_INT_MASK (0x3Fu << TMR_CTRL_INT_SHIFT)
#define TMR_CTRL_INT_CLEAR (1u << 6)

#define TMR0_LOCK_VALUE 1u
/* The key that unlocks timer 0's lock register. It is the chip's own value
 * and is not known here: the number below is a placeholder. Take the real
 * key from the chip's documentation before the driver runs on real hardware.
 * The tests use this name. */
#define TMR0_UNLOCK_KEY 0x55AA6699u

uint32_t TMR_GetCNT(TMR_TypeDef *timer);
void TMR_Reload(TMR_TypeDef *timer);
void TMR_SetCMP(TMR_TypeDef *timer, uint32_t value);
uint32_t TMR_GetCMP(TMR_TypeDef *timer);
void TMR_Enable(TMR_TypeDef *timer);
void TMR_Disable(TMR_TypeDef *timer);
void TMR_SetOpMode(TMR_TypeDef *timer, uint8_t mode);
void TMR_IntEnable(TMR_TypeDef *timer);
void TMR_IntDisable(TMR_TypeDef *timer);
void TMR_WatchDogEnable(uint32_t timeout);
void TMR_WatchDogDisable(void);
uint8_t TMR_IntHappened(TMR_TypeDef *timer);
void TMR_IntClr(TMR_TypeDef *timer);
void TMR0_LOCK(void);
void TMR0_UNLOCK(void);

#endif
