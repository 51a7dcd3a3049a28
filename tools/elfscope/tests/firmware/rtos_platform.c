/* Start-up of the platform image: it sets up its services, lets the
   application at the app load address create its tasks, and starts the
   scheduler. A fault dumps the device from a stack of its own. */
#include "rtos.h"
#include "trace.h"

void rtos_kernel_init(void);
void rtos_ll_heap_init(void);
void PendSV_Handler(void);
void SVC_Handler(void);

extern uint32_t __stack_top[];

/* The fault dump runs here, whatever state the interrupted stack is in. */
__attribute__((used, aligned(8))) uint32_t dump_stack[160];

/* Runs code on another stack: the caller's SP is kept at the bottom of the
   new stack, and the return address at the top of the old one. */
__attribute__((naked)) int platform_call_on_stack(void (*code)(void *), void *arg, uint32_t *stack_top) {
    __asm volatile(
        "push {lr}\n"
        "mov r3, sp\n"
        "mov sp, r2\n"
        "push {r3}\n"
        "mov r2, r0\n"
        "mov r0, r1\n"
        "blx r2\n"
        "pop {r3}\n"
        "mov sp, r3\n"
        "pop {pc}\n");
}

__attribute__((naked)) void HardFault_Handler(void) {
    __asm volatile(
        "push {r4, lr}\n"
        "ldr r0, =trace_full_dump\n"
        "movs r1, #0\n"
        "ldr r2, =dump_stack + 640\n"
        "bl platform_call_on_stack\n"
        "b .\n");
}

#ifdef TICK_DUMP
/* A timer interrupt that dumps the device the same way. */
__attribute__((naked)) void SysTick_Handler(void) {
    __asm volatile(
        "push {r4, lr}\n"
        "ldr r0, =trace_full_dump\n"
        "movs r1, #0\n"
        "ldr r2, =dump_stack + 640\n"
        "bl platform_call_on_stack\n"
        "b .\n");
}
#define TICK_VECTOR SysTick_Handler
#else
#define TICK_VECTOR 0
#endif

static void put_decimal(int value) {
    char text[12];
    int i = sizeof text - 1;
    text[i] = '\0';
    do {
        text[--i] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0 && i > 0);
    trace_puts(&text[i]);
}

void platform_raise_assertion(const char *file, int line) {
    trace_puts("[ASSERTION] @ ");
    trace_puts(file);
    trace_puts(":");
    put_decimal(line);
    trace_puts("\n");
    trace_full_dump(NULL);
}

__attribute__((used)) void platform_start(void) {
    rtos_kernel_init();
    rtos_heap_init();
    rtos_ll_heap_init();
    rtos_timers_init();
    rtos_host_init();
    rtos_ll_init();
    const app_header_t *app = (const app_header_t *)APP_LOAD_ADDRESS;
    if (app->magic == APP_MAGIC) app->app_main();
    vTaskStartScheduler();
}

__attribute__((naked)) void Reset_Handler(void) {
    __asm volatile(
        ENABLE_FPU_ASM
#ifdef ENTER_BY_BRANCH
        /* LR = 0 ends the call stack for a debugger. */
        "movs r0, #0\n"
        "mov lr, r0\n"
        "b platform_start\n");
#elif defined(ENTER_BY_POINTER)
        "ldr r0, =platform_start\n"
        "blx r0\n"
        "b .\n");
#else
        "bl platform_start\n"
        "b .\n");
#endif
}

__attribute__((section(".isr_vector"), used)) const void *const vectors[16] = {
    __stack_top,       Reset_Handler,     HardFault_Handler, HardFault_Handler,
    HardFault_Handler, HardFault_Handler, HardFault_Handler, 0,
    0,                 0,                 0,                 SVC_Handler,
    0,                 0,                 PendSV_Handler,    TICK_VECTOR,
};
