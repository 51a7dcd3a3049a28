/* A fault taken in leaf, called from mid, called from main. ON_PSP runs the
   program on the process stack; WITH_FPU leaves floating-point state live at
   the fault, so the exception pushes its extended frame. */
#include "trace.h"

#define NOINLINE __attribute__((noipa))

volatile int sink;
#ifdef WITH_FPU
volatile float fsink = 1.5f;
#endif

/* A frame of its own but no saved return address. */
NOINLINE void leaf(int x) {
    volatile int scratch[4];
    scratch[0] = x;
#ifdef WITH_FPU
    fsink = fsink * (float)scratch[0];
#endif
    __asm volatile("udf #0");
    scratch[3] = scratch[0];
}

NOINLINE int mid(int x) {
    volatile int v[2];
    v[0] = x;
#ifdef EDIT_BODY
    /* Another build of the same function: a larger frame and more work. */
    volatile int extra[3];
    extra[0] = x;
    v[0] = extra[0] + sink;
#endif
    leaf(v[0] + 1);
    return v[0] + sink;
}

/* Two callers of one leaf function, for the caller question. */
NOINLINE int helper(int x) { return x * 2 + sink; }
NOINLINE int left(int x) {
    int r = helper(x);
    sink = r;
    return r + 1;
}
NOINLINE int right(int x) {
    int r = helper(x + 1);
    sink = r;
    return r + 2;
}

int main(void) {
    sink = left(1) + right(2);
    int r = mid(sink);
    sink = r;
    for (;;) {
    }
}

/* The handler keeps the exception return value where the dump reader finds it. */
__attribute__((naked)) void HardFault_Handler(void) {
    __asm volatile(
        "push {r4, lr}\n"
        "movs r0, #0\n"
        "bl trace_full_dump\n"
        "b .\n");
}

#ifdef TICK_DUMP
/* A timer interrupt that dumps the device the same way. */
__attribute__((naked)) void SysTick_Handler(void) {
    __asm volatile(
        "push {r4, lr}\n"
        "movs r0, #0\n"
        "bl trace_full_dump\n"
        "b .\n");
}
#endif

extern uint32_t __stack_top[], __process_stack_top[];

__attribute__((naked)) void Reset_Handler(void) {
    __asm volatile(
        ENABLE_FPU_ASM
#ifdef ON_PSP
        "ldr r0, =__process_stack_top\n"
        "msr psp, r0\n"
        "movs r0, #2\n"
        "msr control, r0\n"
        "isb\n"
#endif
#ifdef ENTER_BY_BRANCH
        /* LR = 0 ends the call stack for a debugger. */
        "movs r0, #0\n"
        "mov lr, r0\n"
        "b main\n");
#else
        "bl main\n"
        "b .\n");
#endif
}

__attribute__((section(".isr_vector"), used)) const void *const vectors[16] = {
    __stack_top, Reset_Handler, HardFault_Handler, HardFault_Handler, HardFault_Handler,
    HardFault_Handler, HardFault_Handler,
#ifdef TICK_DUMP
    [15] = SysTick_Handler,
#endif
};
