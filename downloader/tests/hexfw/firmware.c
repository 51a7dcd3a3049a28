// A small Cortex-M firmware for the Intel HEX import tests: its vector table
// and code at 0x4000, a table that runs past 0x10000 and 0x20000, and a text
// in a section of its own at 0x40010.
#include <stdint.h>

extern uint32_t _stack_top;
extern const uint32_t big[24576];
extern const char config[21];
void Reset_Handler(void);

__attribute__((section(".vectors"), used)) const void* const vectors[] = {&_stack_top, Reset_Handler};

volatile uint32_t sum;

void Reset_Handler(void) {
  for (uint32_t i = 0;; ++i) sum += big[i % 24576] + (uint8_t)config[i % 21];
}
