/* ADC driver. Every register access is a whole 32-bit read or write. */
#ifndef ADCDRV_H
#define ADCDRV_H

#include <stdint.h>

#define ADC_PWR_STAT_ADDR 0x40040088u /* bits 3-4: power state */
#define ADC_PWR_CTRL_ADDR 0x40040094u /* bits 0-1: power request; bit 2: isolation */
#define ADC_BASE 0x40070030u
#define ADC_CTRL_ADDR (ADC_BASE + 0x00u)
#define ADC_DATA0_ADDR (ADC_BASE + 0x04u)
#define ADC_DATA1_ADDR (ADC_BASE + 0x08u)
#define ADC_DATA2_ADDR (ADC_BASE + 0x0Cu)
#define ADC_LOOP_DELAY_ADDR (ADC_BASE + 0x10u)

#define ADC_CHANNELS 8u

uint8_t adc_get_power_state(void);
void ADC_PowerCtrl(uint8_t on);
void ADC_Enable(uint8_t enable);
void ADC_Reset(void);
void ADC_SetClkSel(uint8_t sel);
void ADC_SetMode(uint8_t mode);
void ADC_SetLoopDelay(uint32_t delay);
void ADC_EnableChannel(uint8_t channel, uint8_t enable);
void ADC_ClearChannelDataValid(uint8_t channel);
uint8_t ADC_IsChannelDataValid(uint8_t channel);
uint16_t ADC_ReadChannelData(uint8_t channel);

#endif
