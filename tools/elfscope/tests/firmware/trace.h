/* Console output through semihosting and the full dump a fault ends with:
   the register lines and the RAM as Intel HEX records. */
#pragma once

#include <stddef.h>
#include <stdint.h>

void trace_puts(const char *text);
void trace_hex32(const char *name, uint32_t value);
/* Prints the registers as seen here and the whole RAM, then stops the program. */
void trace_full_dump(void *unused);
void trace_exit(void);

/* Start-up text that grants full access to the floating-point unit (CPACR
   CP10 and CP11) in builds that use it. */
#ifdef WITH_FPU
#define ENABLE_FPU_ASM \
    "ldr r0, =0xE000ED88\n" \
    "ldr r1, [r0]\n" \
    "orr r1, r1, #0xF00000\n" \
    "str r1, [r0]\n" \
    "dsb\n" \
    "isb\n"
#else
#define ENABLE_FPU_ASM ""
#endif

/* Freestanding builds have no C library. */
void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
