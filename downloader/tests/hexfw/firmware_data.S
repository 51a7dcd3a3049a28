/* The firmware's data: 96 KiB of words that differ from each other, and a
   text placed apart from the code. */
    .section .rodata.big, "a"
    .global big
big:
    .set i, 0
    .rept 24576
    .word (i * 0x9E3779B1) & 0xFFFFFFFF
    .set i, i + 1
    .endr

    .section .config, "a"
    .global config
config:
    .ascii "flashgate hex fixture"
