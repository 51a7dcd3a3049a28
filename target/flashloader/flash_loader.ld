/* Memory layout of a flash loader. The vector table, the framework, the
 * loader's own data and its stack take the first 4 KiB; the chip code
 * follows at 0x20001000 up to the data buffer, which runs from
 * LOADER_BUFFER (given per loader) to the parameter block at 0x20006FEC. */
SECTIONS
{
    .vectors 0x20000000 : {
        KEEP(*(.vectors))
        *(.framework .framework.*)
    }
    .data : {
        *(.data .data.* PrgData)
    }
    .bss (NOLOAD) : {
        *(.bss .bss.* COMMON)
    }
    flash_stack_top = 0x20001000;
    ASSERT(flash_stack_top - (ADDR(.bss) + SIZEOF(.bss)) >= 1024, "less than 1 KiB left for the stack")

    .text 0x20001000 : {
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    ASSERT(ADDR(.text) + SIZEOF(.text) <= LOADER_BUFFER, "the chip code runs into the data buffer")

    flash_buffer_start = LOADER_BUFFER;
    flash_buffer_end = 0x20006FEC;
    .flash_params 0x20006FEC (NOLOAD) : {
        KEEP(*(.flash_params))
    }
    ASSERT(SIZEOF(.flash_params) == 20, "the parameter block is five words")

    /DISCARD/ : {
        *(.ARM.exidx*)
    }
}
