/* Code from address 0, 32 KiB of RAM from 0x20000000: the main stack at its
   top, the process stack below it. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x00000000, LENGTH = 64K
  RAM (rw)  : ORIGIN = 0x20000000, LENGTH = 32K
}
ENTRY(Reset_Handler)
SECTIONS
{
  .isr_vector : { KEEP(*(.isr_vector)) } > CODE
  .text : { *(.text*) *(.rodata*) } > CODE
  .data : { *(.data*) } > RAM
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
  __ram_start = ORIGIN(RAM);
  __ram_end = ORIGIN(RAM) + LENGTH(RAM);
  __stack_top = __ram_end;
  __process_stack_top = __ram_end - 4K;
}
