/* The application at the platform's app load address, with 4 KiB of RAM above
   the platform's. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x00010000, LENGTH = 64K
  RAM (rw)  : ORIGIN = 0x20006000, LENGTH = 4K
}
ENTRY(app_header)
SECTIONS
{
  .app_header : { KEEP(*(.app_header)) } > CODE
  .text : { *(.text*) } > CODE
  .rodata : { *(.rodata*) } > CODE
  .data : { *(.data*) } > RAM
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
}
