/* Flash from 0x4000 as the downloader's memory map has it; RAM for the stack. */
MEMORY {
  FLASH (rx) : ORIGIN = 0x4000, LENGTH = 0x7C000
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 0x10000
}
SECTIONS {
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
  .config 0x40010 : { KEEP(*(.config)) } > FLASH
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
  _stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
