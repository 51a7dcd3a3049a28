/*
 * Provides console output and program exit through semihosting breakpoints, byte-by-byte memcpy
 * and memset for builds without a C library, and the fault dump. trace_full_dump reads PC, MSP,
 * PSP and CONTROL, prints them as hex lines, then walks RAM in 16-byte rows as Intel HEX data
 * records, adding an extended linear address record whenever the upper 16 address bits change. An
 * end-of-file record closes the dump and trace_exit stops the program.
 */
#include "trace.h"

/* RAM bounds from the linker script. */
extern uint8_t __ram_start[], __ram_end[];

#define SYS_WRITE0 0x04
#define SYS_EXIT 0x18
#define ADP_STOPPED_APPLICATION_EXIT 0x20026

/* Places the operation in r0 and its argument in r1 and traps with bkpt 0xab; the result comes
   back in r0. The memory clobber makes pending writes visible to the debugger first. */
static uint32_t semihost(uint32_t op, const void *arg) {
    register uint32_t r0 __asm("r0") = op;
    register const void *r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void *memcpy(void *dst, const void *src, size_t n) {
    uint8_t *d = dst;
    const uint8_t *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    uint8_t *d = dst;
    while (n--) *d++ = (uint8_t)c;
    return dst;
}

void trace_puts(const char *text) { semihost(SYS_WRITE0, text); }

void trace_exit(void) {
    semihost(SYS_EXIT, (const void *)ADP_STOPPED_APPLICATION_EXIT);
    for (;;) {
    }
}

/* Writes exactly digits characters from the right, least significant nibble last, dropping higher
   bits and adding no terminator: 0x1F with 2 digits gives "1F". */
static char *put_hex(char *out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    return out + digits;
}

void trace_hex32(const char *name, uint32_t value) {
    /* Room for a name of up to 12 characters plus ": ", 8 digits, newline and terminator. */
    char line[24];
    char *p = line;
    while (*name) *p++ = *name++;
    *p++ = ':';
    *p++ = ' ';
    p = put_hex(p, value, 8);
    *p++ = '\n';
    *p = '\0';
    trace_puts(line);
}

static void hex_record(uint8_t type, uint16_t offset, const uint8_t *data, int count) {
    char line[48];
    char *p = line;
    /* Sums the count, both offset bytes and the type; the negated total makes all record bytes sum
       to zero modulo 256, so the end record gives ":00000001FF". */
    uint8_t sum = (uint8_t)(count + (offset >> 8) + offset + type);
    *p++ = ':';
    p = put_hex(p, (uint32_t)count, 2);
    p = put_hex(p, offset, 4);
    p = put_hex(p, type, 2);
    for (int i = 0; i < count; ++i) {
        /* Each byte read once: the line may lie in the memory it prints. */
        uint8_t byte = data[i];
        p = put_hex(p, byte, 2);
        sum = (uint8_t)(sum + byte);
    }
    p = put_hex(p, (uint8_t)-sum, 2);
    *p++ = '\n';
    *p = '\0';
    trace_puts(line);
}

__attribute__((noinline)) void trace_full_dump(void *unused) {
    uint32_t pc, sp, psp, control;
    /* The registers of this very frame: a dump reader starts its walk here. */
    __asm volatile("mov %0, pc" : "=r"(pc));
    __asm volatile("mrs %0, msp" : "=r"(sp));
    __asm volatile("mrs %0, psp" : "=r"(psp));
    __asm volatile("mrs %0, control" : "=r"(control));
    (void)unused;
    trace_puts("trace dump\n");
    trace_hex32("PC", pc);
    trace_hex32("MSP", sp);
    trace_hex32("PSP", psp);
    trace_hex32("CTL", control);
    /* Above any 16-bit value, so the first row always emits an address record. */
    uint32_t upper = 0xFFFFFFFFu;
    for (const uint8_t *at = __ram_start; at < __ram_end; at += 16) {
        uint32_t address = (uint32_t)at;
        if ((address >> 16) != upper) {
            upper = address >> 16;
            /* High byte first, as the address record expects. */
            uint8_t base[2] = {(uint8_t)(upper >> 8), (uint8_t)upper};
            hex_record(0x04, 0, base, 2);
        }
        /* The data record carries only the low 16 address bits; the preceding address record
           supplies the rest. */
        hex_record(0x00, (uint16_t)address, at, 16);
    }
    hex_record(0x01, 0, 0, 0);
    trace_exit();
}
