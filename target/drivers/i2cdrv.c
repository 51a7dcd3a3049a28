/* I2C register helpers: one function per register alias. */
#include "i2cdrv.h"

/* Defines the SET, CLR and TOG writers for register REG. Each is a single store of the mask to
   that alias, with no read of the register, so bits that are 0 in the mask keep their values. */
#define ALIAS_WRITERS(REG)                                   \
    void I2C_##REG##_SET(I2C_TypeDef *i2c, uint32_t mask)    \
    {                                                        \
        i2c->REG.SET = mask;                                 \
    }                                                        \
    void I2C_##REG##_CLR(I2C_TypeDef *i2c, uint32_t mask)    \
    {                                                        \
        i2c->REG.CLR = mask;                                 \
    }                                                        \
    void I2C_##REG##_TOG(I2C_TypeDef *i2c, uint32_t mask)    \
    {                                                        \
        i2c->REG.TOG = mask;                                 \
    }

/* Each line defines the three writers declared for that register in i2cdrv.h. */
ALIAS_WRITERS(CTRL0)
ALIAS_WRITERS(CTRL1)
ALIAS_WRITERS(QUEUECTRL)
ALIAS_WRITERS(QUEUECMD)
ALIAS_WRITERS(DEBUG0)

uint8_t GET_I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ(I2C_TypeDef *i2c)
{
    /* Reads the whole VAL word and returns bit 6 alone, as 0 or 1. */
    return (uint8_t)((i2c->CTRL1.VAL >> I2C_CTRL1_DATA_ENGINE_CMPLT_IRQ_POS) & 1u);
}
