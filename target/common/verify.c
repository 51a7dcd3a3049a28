/* Verify entry shared by the flash algorithms that offer it: a byte
 * comparison of the flash with the host's buffer. */
#include "flash_algo.h"

uint32_t Verify(uint32_t adr, uint32_t sz, const uint8_t *buf)
{
    const volatile uint8_t *flash = (const volatile uint8_t *)adr;
    uint32_t i = 0;
    while (i < sz && flash[i] == buf[i])
        i++;
    return adr + i; /* adr + sz when every byte matches */
}
