/* I2C register helpers. Each register has three write-only aliases that set,
 * clear or toggle the bits written as 1. */
#ifndef I2CDRV_H
#define I2CDRV_H

#include <stddef.h>
#include <stdint.h>

/* Four consecutive 32-bit words, 16 bytes per register: VAL is the register itself, and SET, CLR
   and TOG sit at +4, +8 and +12. */
typedef struct {
    volatile uint32_t VAL;
    volatile uint32_t SET;
    volatile uint32_t CLR;
    volatile uint32_t TOG;
} I2C_RegAliases;

/* The reserved arrays pad each register out to its offset. CTRL0 takes 0x00 to 0x0F and 12 words
   (0x30) bring CTRL1 to 0x40; then 4 words give 0x60, 4 more give 0x80, and 8 after QUEUECMD give
   0xB0. */
typedef struct {
    I2C_RegAliases CTRL0;     /* +0x00 */
    uint32_t reserved0[12];
    I2C_RegAliases CTRL1;     /* +0x40 */
    uint32_t reserved1[4];
    I2C_RegAliases QUEUECTRL; /* +0x60 */
    uint32_t reserved2[4];
    I2C_RegAliases QUEUECMD;  /* +0x80 */
    uint32_t reserved3[8];
    I2C_RegAliases DEBUG0;    /* +0xB0 */
} I2C_TypeDef;

/* The build fails if padding or a resized reserved array moves any register away from its offset. */
_Static_assert(offsetof(I2C_TypeDef, CTRL1) == 0x40, "I2C register layout");
_Static_assert(offsetof(I2C_TypeDef, QUEUECTRL) == 0x60, "I2C register layout");
_Static_assert(offsetof(I2C_TypeDef, QUEUECMD) == 0x80, "I2C register layout");
_Static_assert(offsetof(I2C_TypeDef, DEBUG0) == 0xB0, "I2C register layout");

/* Bit 6 of CTRL1, as read by GET_I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ. */
#define I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ_POS 6

void I2C_CTRL0_SET(I2C_TypeDef *i2c, uint32_t mask);
void I2C_CTRL0_CLR(I2C_TypeDef *i2c, uint32_t mask);
void I2C_CTRL0_TOG(I2C_TypeDef *i2c, uint32_t mask);
void I2C_CTRL1_SET(I2C_TypeDef *i2c, uint32_t mask);
void I2C_CTRL1_CLR(I2C_TypeDef *i2c, uint32_t mask);
void I2C_CTRL1_TOG(I2C_TypeDef *i2c, uint32_t mask);
void I2C_QUEUECTRL_SET(I2C_TypeDef *i2c, uint32_t mask);
void I2C_QUEUECTRL_CLR(I2C_TypeDef *i2c, uint32_t mask);
void I2C_QUEUECTRL_TOG(I2C_TypeDef *i2c, uint32_t mask);
void I2C_QUEUECMD_SET(I2C_TypeDef *i2c, uint32_t mask);
void I2C_QUEUECMD_CLR(I2C_TypeDef *i2c, uint32_t mask);
void I2C_QUEUECMD_TOG(I2C_TypeDef *i2c, uint32_t mask);
void I2C_DEBUG0_SET(I2C_TypeDef *i2c, uint32_t mask);
void I2C_DEBUG0_CLR(I2C_TypeDef *i2c, uint32_t mask);
void I2C_DEBUG0_TOG(I2C_TypeDef *i2c, uint32_t mask);
uint8_t GET_I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ(I2C_TypeDef *i2c);

#endif
