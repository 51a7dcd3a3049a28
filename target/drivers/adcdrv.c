/* ADC driver: power, control bits and the 10-bit channel samples. */
#include "adcdrv.h"

/* Controls the ADC by read-modify-writes of its power and control registers. ADC_PowerCtrl raises
   or drops the power request and waits on the reported state. Each setter replaces one field of
   ADC_CTRL, and samples are read as 10-bit fields packed into the data registers. */
#define REG(addr) (*(volatile uint32_t *)(addr))

#define PWR_REQUEST 0x3u
#define PWR_ISOLATION (1u << 2)
#define PWR_STATE_ON 3u
#define PWR_STATE_OFF 0u

#define CTRL_CLK_SEL 0x7u
#define CTRL_CHANNEL_SHIFT 3
#define CTRL_ENABLE_SHIFT 15
#define CTRL_VALID_SHIFT 16
#define CTRL_RESET_N (1u << 24)
#define CTRL_MODE_SHIFT 25
#define CTRL_POWER_ON_CLEAR ((0xFFFu << 3) | (3u << 26))
#define CTRL_POWER_ON_SET ((1u << 11) | (1u << 13) | (1u << 27))

#define SAMPLE_MASK 0x3FFu

uint8_t adc_get_power_state(void)
{
    /* The power state is bits 3-4 of the status register: 3 when on, 0 when off. */
    return (uint8_t)((REG(ADC_PWR_STAT_ADDR) >> 3) & 3u);
}

void ADC_PowerCtrl(uint8_t on)
{
    if (on) {
        REG(ADC_PWR_CTRL_ADDR) |= PWR_REQUEST;
        /* Isolation is lifted only after the state reads on, and set again only after it reads
           off. Neither wait has a time-out. */
        while (adc_get_power_state() != PWR_STATE_ON) {
        }
        REG(ADC_PWR_CTRL_ADDR) &= ~PWR_ISOLATION;
        /* Clears control bits 3-14 (the channel enables of channels 0-11) and bits 26-27, then
           sets bits 11, 13 and 27. Bits 11 and 13 fall in the channel field as channels 8 and 10. */
        REG(ADC_CTRL_ADDR) &= ~CTRL_POWER_ON_CLEAR;
        REG(ADC_CTRL_ADDR) |= CTRL_POWER_ON_SET;
    } else {
        REG(ADC_PWR_CTRL_ADDR) &= ~PWR_REQUEST;
        while (adc_get_power_state() != PWR_STATE_OFF) {
        }
        REG(ADC_PWR_CTRL_ADDR) |= PWR_ISOLATION;
    }
}

/* Clears one control field, then ORs the value in: two read-modify-writes.
 * Inlined, so that the object holds the driver's functions alone. */
static inline __attribute__((always_inline)) void ctrl_replace(uint32_t clear, uint32_t set)
{
    REG(ADC_CTRL_ADDR) &= ~clear;
    REG(ADC_CTRL_ADDR) |= set;
}

void ADC_Enable(uint8_t enable)
{
    /* enable and mode are expected to be 0 or 1, because they are shifted without masking. */
    ctrl_replace(1u << CTRL_ENABLE_SHIFT, (uint32_t)enable << CTRL_ENABLE_SHIFT);
}

void ADC_Reset(void)
{
    /* Bit 24 is driven low and then high, with no wait between the two writes. */
    REG(ADC_CTRL_ADDR) &= ~CTRL_RESET_N;
    REG(ADC_CTRL_ADDR) |= CTRL_RESET_N;
}

void ADC_SetClkSel(uint8_t sel)
{
    ctrl_replace(CTRL_CLK_SEL, sel & CTRL_CLK_SEL);
}

void ADC_SetMode(uint8_t mode)
{
    ctrl_replace(1u << CTRL_MODE_SHIFT, (uint32_t)mode << CTRL_MODE_SHIFT);
}

void ADC_SetLoopDelay(uint32_t delay)
{
    REG(ADC_LOOP_DELAY_ADDR) = delay;
}

void ADC_EnableChannel(uint8_t channel, uint8_t enable)
{
    uint32_t shift = channel + CTRL_CHANNEL_SHIFT;
    ctrl_replace(1u << shift, (uint32_t)enable << shift);
}

void ADC_ClearChannelDataValid(uint8_t channel)
{
    /* Sets the channel's clear bit in data 0, waits for its valid bit (control bit 16 + channel)
       to drop, then releases the clear bit. */
    REG(ADC_DATA0_ADDR) |= 1u << channel;
    while (ADC_IsChannelDataValid(channel)) {
    }
    REG(ADC_DATA0_ADDR) &= ~(1u << channel);
}

uint8_t ADC_IsChannelDataValid(uint8_t channel)
{
    return (uint8_t)((REG(ADC_CTRL_ADDR) >> (channel + CTRL_VALID_SHIFT)) & 1u);
}

uint16_t ADC_ReadChannelData(uint8_t channel)
{
    /* Channels 0 and 1 sit above the valid-clear bits of data 0, the others
     * three to a register in data 1 and data 2. */
    if (channel >= ADC_CHANNELS)
        return 0;
    if (channel < 2)
        return (uint16_t)((REG(ADC_DATA0_ADDR) >> (8u + 10u * channel)) & SAMPLE_MASK);
    uint32_t index = channel - 2u;
    /* For example, channel 6 gives index 4, which reads data 1 + 4 (data 2) at bits 10-19. Channel
       1 reads data 0 at bits 18-27. */
    uint32_t addr = ADC_DATA1_ADDR + 4u * (index / 3u);
    return (uint16_t)((REG(addr) >> (10u * (index % 3u))) & SAMPLE_MASK);
}
