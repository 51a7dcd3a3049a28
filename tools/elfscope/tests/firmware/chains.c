/* Deep call chains: main, d1, d2 (through the inlined static step), wide
   (a frame of more than 2 KiB), big (more than 1 KiB), d3, hop (a tail call
   when optimised), d4 and leaf; a leaf with one caller (leaf) and one with
   several (helper: left, right, and tailer through a tail call); a chain
   through dynamic frames (a variable-length array and alloca). The chain
   is walked twice; the second round ends the run by a fault in leaf or, with
   END_BY_POINTER, by a call through a pointer to no code.

   The reset code enters main by bl, by b with LR = 0 (ENTER_BY_BRANCH) or
   through a register (ENTER_BY_POINTER). main runs on the main stack, or on a
   process stack whose start the reset code writes into PSP from a symbol
   (PSP_SYMBOL), from a literal (PSP_LITERAL) or from what a function computes
   at run time (PSP_COMPUTED).

   EDIT=n builds the n-th function with a larger frame and more work: a nearby
   build of the same program. */
#include "trace.h"

#define NOINLINE __attribute__((noipa))
#ifndef EDIT
#define EDIT 0
#endif
#define EDIT_WORK(v)            \
    do {                        \
        volatile int extra_[3]; \
        extra_[0] = (v);        \
        (v) = extra_[0] + sink; \
    } while (0)

volatile int sink;
volatile int last_round;
#ifdef WITH_FPU
volatile float fsink = 1.5f;
#endif

/* 1: called by d4 alone. */
NOINLINE void leaf(int x) {
    volatile int scratch[4];
    scratch[0] = x;
#if EDIT == 1
    EDIT_WORK(scratch[0]);
#endif
#ifdef WITH_FPU
    fsink = fsink * (float)scratch[0];
#endif
#ifndef END_BY_POINTER
    if (last_round) __asm volatile("udf #0");
#endif
    scratch[3] = scratch[0];
}

/* 2: a call through a pointer into the system region, where no code is. */
typedef int (*op_t)(int);
volatile uint32_t nowhere = 0xE00FF001u;
NOINLINE int bad_call(int x) {
    op_t op = (op_t)nowhere;
#if EDIT == 2
    EDIT_WORK(x);
#endif
    return op(x) + 1;
}

/* 3 */
NOINLINE int d4(int x) {
    volatile int v[2];
    v[0] = x;
#if EDIT == 3
    EDIT_WORK(v[0]);
#endif
    leaf(v[0] + 1);
#ifdef END_BY_POINTER
    if (last_round) v[1] = bad_call(v[0]);
#endif
    return v[0] + sink;
}

/* 4: enters d4 by a branch when optimised; d4 returns to hop's caller. */
NOINLINE int hop(int x) {
#if EDIT == 4
    EDIT_WORK(x);
#endif
    return d4(x + 1);
}

/* 5 */
NOINLINE int d3(int x) {
    volatile int v[2];
    v[0] = x;
#if EDIT == 5
    EDIT_WORK(v[0]);
#endif
    int r = hop(v[0]);
    return r + v[0];
}

/* 6: a frame of more than 1 KiB. */
NOINLINE int big(int x) {
    volatile uint8_t buf[1200];
    buf[0] = (uint8_t)x;
    buf[1199] = (uint8_t)(x + 1);
#if EDIT == 6
    EDIT_WORK(x);
#endif
    int r = d3(buf[0]);
    return r + buf[1199];
}

/* 7: a frame of more than 2 KiB. */
NOINLINE int wide(int x) {
    volatile uint32_t words[600];
    words[0] = (uint32_t)x;
    words[599] = (uint32_t)x + 2;
#if EDIT == 7
    EDIT_WORK(x);
#endif
    int r = big((int)words[0]);
    return r + (int)words[599];
}

/* Inlined into d2: its call of wide is d2's. */
static inline __attribute__((always_inline)) int step(int x) {
    volatile int t[2];
    t[0] = x;
    t[1] = 1;
    return wide(t[0]) + t[1];
}

/* 8 */
NOINLINE int d2(int x) {
#if EDIT == 8
    EDIT_WORK(x);
#endif
    int r = step(x + 1);
    sink = r;
    return r + 1;
}

/* 9 */
NOINLINE int d1(int x) {
    volatile int v[2];
    v[0] = x;
#if EDIT == 9
    EDIT_WORK(v[0]);
#endif
    int r = d2(v[0]);
    return r + v[0];
}

/* 10: several callers, one of them by a tail call. */
NOINLINE int helper(int x) {
#if EDIT == 10
    EDIT_WORK(x);
#endif
    return x * 2 + sink;
}

/* 11 */
NOINLINE int left(int x) {
#if EDIT == 11
    EDIT_WORK(x);
#endif
    int r = helper(x);
    sink = r;
    return r + 1;
}

/* 12 */
NOINLINE int right(int x) {
#if EDIT == 12
    EDIT_WORK(x);
#endif
    int r = helper(x + 1);
    sink = r;
    return r + 2;
}

/* 13: enters helper by a branch when optimised. */
NOINLINE int tailer(int x) {
#if EDIT == 13
    EDIT_WORK(x);
#endif
    return helper(x + 3);
}

/* 14: dynamic frames: the depth of their callers' frames is known only at run time. */
NOINLINE int dyn_leaf(volatile uint8_t *p, int n) {
#if EDIT == 14
    EDIT_WORK(n);
#endif
    return p[0] + p[n - 1];
}

/* 15 */
NOINLINE int dyn_alloca(int n) {
    volatile uint8_t *p = __builtin_alloca((unsigned)n);
    p[0] = (uint8_t)n;
    p[n - 1] = (uint8_t)n;
#if EDIT == 15
    EDIT_WORK(n);
#endif
    return dyn_leaf(p, n) + 1;
}

/* 16 */
NOINLINE int dyn_vla(int n) {
    volatile uint8_t a[n];
    a[0] = (uint8_t)n;
    a[n - 1] = (uint8_t)n;
#if EDIT == 16
    EDIT_WORK(n);
#endif
    return dyn_alloca(n + 8) + a[n - 1];
}

/* 17 */
int main(void) {
    int s = left(1) + right(2) + tailer(3);
#if EDIT == 17
    EDIT_WORK(s);
#endif
    sink = s;
    sink = dyn_vla(20 + (sink & 7));
    for (int round = 0; round < 2; ++round) {
        last_round = round;
        sink = d1(round);
    }
    for (;;) {
    }
}

/* The handlers keep the exception return value where the dump reader finds it. */
__attribute__((naked)) void HardFault_Handler(void) {
    __asm volatile(
        "push {r4, lr}\n"
        "movs r0, #0\n"
        "bl trace_full_dump\n"
        "b .\n");
}

__attribute__((naked)) void SysTick_Handler(void) {
    __asm volatile(
        "push {r4, lr}\n"
        "movs r0, #0\n"
        "bl trace_full_dump\n"
        "b .\n");
}

extern uint32_t __stack_top[], __process_stack_top[];

#ifdef PSP_COMPUTED
/* The process stack lies in a pool at a place known only at run time. */
uint32_t stack_pool[2048];
volatile uint32_t pool_words = 2046;
uint32_t process_stack_start(void) { return (uint32_t)&stack_pool[pool_words] & ~7u; }
#endif

#if defined(PSP_SYMBOL) || defined(PSP_LITERAL) || defined(PSP_COMPUTED)
#define SWITCH_TO_PSP_ASM \
    "msr psp, r0\n"       \
    "movs r0, #2\n"       \
    "msr control, r0\n"   \
    "isb\n"
#else
#define SWITCH_TO_PSP_ASM ""
#endif

__attribute__((naked)) void Reset_Handler(void) {
    __asm volatile(
        ENABLE_FPU_ASM
#if defined(PSP_SYMBOL)
        "ldr r0, =__process_stack_top\n"
#elif defined(PSP_LITERAL)
        "movw r0, #0x7000\n"
        "movt r0, #0x2000\n"
#elif defined(PSP_COMPUTED)
        "bl process_stack_start\n"
#endif
        SWITCH_TO_PSP_ASM
#if defined(ENTER_BY_BRANCH)
        /* LR = 0 ends the call stack for a debugger. */
        "movs r0, #0\n"
        "mov lr, r0\n"
        "b main\n");
#elif defined(ENTER_BY_POINTER)
        "ldr r3, =main\n"
        "blx r3\n"
        "b .\n");
#else
        "bl main\n"
        "b .\n");
#endif
}

__attribute__((section(".isr_vector"), used)) const void *const vectors[16] = {
    __stack_top,       Reset_Handler,     HardFault_Handler, HardFault_Handler,
    HardFault_Handler, HardFault_Handler, HardFault_Handler, [15] = SysTick_Handler,
};
