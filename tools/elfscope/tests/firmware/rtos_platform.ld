/* The platform image: vectors and code from address 0; its variables, heap
   and stacks in the first 24 KiB of RAM; the main stack at the top of 32 KiB. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x00000000, LENGTH = 64K
  RAM (rw)  : ORIGIN = 0x20000000, LENGTH = 24K
}
ENTRY(Reset_Handler)
SECTIONS
{
  .isr_vector : { KEEP(*(.isr_vector)) } > CODE
  .text : { KEEP(*(.text.00markers)) *(.text*) } > CODE
  .rodata : { *(.rodata*) } > CODE
  RW_IRAM1 (NOLOAD) : { *(RW_IRAM1) } > RAM
  .data : { *(.data*) } > RAM
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
  __ram_start = 0x20000000;
  __ram_end = 0x20008000;
  __stack_top = __ram_end;
}
