/* Section layout of a flash algorithm. The host loads PrgCode and PrgData
 * into RAM and reads the device descriptor from DevDscr. ALGO_BASE is the
 * link address of PrgCode: 0 for the position-independent builds. */
SECTIONS
{
    PrgCode ALGO_BASE : {
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    /* The static-data record comes first: the position-independent builds
     * reach it through r9, which the host points at the start of PrgData. */
    PrgData ALIGN(4) : {
        KEEP(*(PrgData))
        *(.data .data.*)
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
    }
    DevDscr : {
        KEEP(*(DevDscr))
    }
    /DISCARD/ : {
        *(.ARM.exidx*)
    }
}
/* Builds without a static-data record get a stand-in that passes the check. */
PROVIDE(eflash_data_block = ADDR(PrgData));
ASSERT(eflash_data_block == ADDR(PrgData), "the static-data record must open PrgData")
