/* What the host sees of a flash loader (framework version 2): the vector
 * table at the start of the loader's RAM and the parameter block at the top
 * of it. Plain C types, so that host-side tools can include this header. */
#ifndef FLASH_LOADER_ABI_H
#define FLASH_LOADER_ABI_H

#include <stdint.h>

#define FLASH_LOADER_VERSION 2u
#define FLASH_LOADER_VECTORS 0x20000000u
#define FLASH_LOADER_CODE 0x20001000u
#define FLASH_LOADER_PARAMS 0x20006FECu

/* Results of the entries. FlashInit may add OVERRIDE_PAGE_SIZE to say that
 * it has put the block size the host must use into the parameter block. */
#define RESULT_OK 0u
#define RESULT_ERROR 1u
#define OVERRIDE_PAGE_SIZE 0x20000u
#define RESULT_CODE_MASK 0xFFFFu

/* The host calls an entry with the stack pointer at stack_top, the
 * arguments in r0 to r3 and a return address of its own in lr; the result
 * comes back in r0 and in the parameter block. */
struct flash_loader_vectors {
    uint32_t version;
    uint32_t stack_top;
    uint32_t params;         /* address of struct flash_params */
    uint32_t init;           /* (base of flash, image size, link address, flags) */
    uint32_t write;          /* (block start, offset into block, count): data from the buffer */
    uint32_t erase;          /* (block start, block size) */
    uint32_t checksum;       /* (begin, count): CRC-16 in the low half */
};

struct flash_params {
    uint32_t block_size;     /* block size for the host when init returns OVERRIDE_PAGE_SIZE */
    uint32_t buffer;         /* where the host puts the data of the next write */
    uint32_t buffer_size;    /* how many bytes fit there */
    uint32_t flags;          /* the flags that init was given */
    uint32_t result;         /* result of the last entry */
};

#endif
