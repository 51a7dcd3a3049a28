@ The platform's version word (v3.0.0) and the application load address,
@ ahead of all platform code.
    .syntax unified
    .thumb
    .section .text.00markers,"ax",%progbits
    .global __PLATFORM_VER
    .type __PLATFORM_VER, %object
__PLATFORM_VER:
    .word 0x00000003
    .size __PLATFORM_VER, 4
    .global __APP_LOAD_ADD
    .type __APP_LOAD_ADD, %object
__APP_LOAD_ADD:
    .word 0x00010000
    .size __APP_LOAD_ADD, 4
