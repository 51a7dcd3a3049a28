/* The RTOS heap (first fit over a free list sorted by address, neighbours
   merged, bit 31 of the size marks a block in use) and the link layer's heap
   (three sections of tagged blocks, each section led by a free block). */
#include "rtos.h"
#include "trace.h"

/* The last 8 bytes hold the pxEnd marker, so the first free block spans 12280 bytes. */
#define HEAP_SIZE 12288
/* Set in a block's size while it is handed out. pvPortMalloc sets it and vPortFree clears it. */
#define BLOCK_ALLOCATED 0x80000000u
#define HEADER_SIZE 8
/* A fitting block is split only when more than 16 bytes would be left over. Otherwise the caller
   gets the whole block. */
#define MINIMUM_BLOCK 16

/* The 8-byte header in front of every block. pxNextFreeBlock is NULL while the block is allocated. */
typedef struct A_BLOCK_LINK {
    struct A_BLOCK_LINK *pxNextFreeBlock;
    size_t xBlockSize;
} BlockLink_t;

/* With 8-byte alignment and sizes rounded to 8, every payload stays 8-aligned. */
RW_IRAM uint8_t ucHeap[HEAP_SIZE] __attribute__((aligned(8)));
/* A head with size 0 that is never merged. The free list runs from here, in address order, to
   pxEnd. */
RW_IRAM BlockLink_t xStart;
RW_IRAM BlockLink_t *pxEnd;
RW_IRAM size_t xFreeBytesRemaining;
/* The lowest value xFreeBytesRemaining has reached. */
RW_IRAM size_t xMinimumEverFreeBytesRemaining;

/* Links a free block in by address. It first merges the block into a free neighbour just below it,
   then merges the neighbour just above into the result. For example, with free blocks of 32 bytes
   at 0x100 and at 0x140, freeing 32 bytes at 0x120 leaves one 96-byte block at 0x100. */
static void insert_free_block(BlockLink_t *block) {
    BlockLink_t *before = &xStart;
    while (before->pxNextFreeBlock < block) before = before->pxNextFreeBlock;
    if (before != &xStart && (uint8_t *)before + before->xBlockSize == (uint8_t *)block) {
        before->xBlockSize += block->xBlockSize;
        block = before;
    }
    BlockLink_t *after = before->pxNextFreeBlock;
    if (after != pxEnd && (uint8_t *)block + block->xBlockSize == (uint8_t *)after) {
        block->xBlockSize += after->xBlockSize;
        block->pxNextFreeBlock = after->pxNextFreeBlock;
    } else {
        block->pxNextFreeBlock = after;
    }
    /* After a merge downward, block is before, and before's link already leads on, so it must not
       point at itself. */
    if (block != before) before->pxNextFreeBlock = block;
}

/* Must run before the first pvPortMalloc, whose walk starts from xStart.pxNextFreeBlock. */
void rtos_heap_init(void) {
    BlockLink_t *first = (BlockLink_t *)ucHeap;
    pxEnd = (BlockLink_t *)(ucHeap + HEAP_SIZE - HEADER_SIZE);
    pxEnd->xBlockSize = 0;
    pxEnd->pxNextFreeBlock = NULL;
    first->xBlockSize = (uint8_t *)pxEnd - ucHeap;
    first->pxNextFreeBlock = pxEnd;
    xStart.pxNextFreeBlock = first;
    xStart.xBlockSize = 0;
    xFreeBytesRemaining = first->xBlockSize;
    xMinimumEverFreeBytesRemaining = first->xBlockSize;
}

void *pvPortMalloc(size_t size) {
    /* Adds the header and rounds up to 8. A request of 24 gives 32, and a request of 16 gives 24. */
    size_t wanted = (size + HEADER_SIZE + 7) & ~(size_t)7;
    BlockLink_t *before = &xStart;
    BlockLink_t *block = xStart.pxNextFreeBlock;
    /* First fit. The walk can only stop on pxEnd, whose size is 0 and whose link is NULL, when no
       block is large enough. */
    while (block->xBlockSize < wanted && block->pxNextFreeBlock != NULL) {
        before = block;
        block = block->pxNextFreeBlock;
    }
    /* On failure nothing has been unlinked, so the heap is unchanged. */
    if (block == pxEnd) return NULL;
    before->pxNextFreeBlock = block->pxNextFreeBlock;
    /* For example, a 32-byte request from the first 12280-byte block leaves a 12248-byte rest,
       which goes back on the list. */
    if (block->xBlockSize - wanted > MINIMUM_BLOCK) {
        BlockLink_t *rest = (BlockLink_t *)((uint8_t *)block + wanted);
        rest->xBlockSize = block->xBlockSize - wanted;
        block->xBlockSize = wanted;
        insert_free_block(rest);
    }
    /* Subtracts the block's real size, including its header and any slack left by not splitting. */
    xFreeBytesRemaining -= block->xBlockSize;
    if (xFreeBytesRemaining < xMinimumEverFreeBytesRemaining) xMinimumEverFreeBytesRemaining = xFreeBytesRemaining;
    block->xBlockSize |= BLOCK_ALLOCATED;
    block->pxNextFreeBlock = NULL;
    /* The payload starts just past the 8-byte header. */
    return block + 1;
}

void vPortFree(void *memory) {
    if (memory == NULL) return;
    BlockLink_t *block = (BlockLink_t *)memory - 1;
    /* Clears the in-use bit before the size is used for the free-byte count and for merging. */
    block->xBlockSize &= ~BLOCK_ALLOCATED;
    xFreeBytesRemaining += block->xBlockSize;
    insert_free_block(block);
}

/* Link layer heap */
#define LL_FREE_TAG 0xA55Au
/* The tag in the header of a block that has been handed out. */
#define LL_USED_TAG 0x8338u
/* Written while ll_free is still relinking the block. */
#define LL_FREEING_TAG 0xF00Fu
#define LL_SECTIONS 3

/* 16 bytes on this 32-bit target, which is also the smallest block. A used block instead has a
   4-byte header of size then tag at offset 0, overlapping where next lives here. */
typedef struct ll_free_block {
    struct ll_free_block *next;
    struct ll_free_block *prev;
    uint16_t size;
    uint16_t tag;
} ll_free_block_t;

/* For each section: its head block, its size in bytes and the bytes handed out. The reserved words
   keep the other fields at fixed offsets. */
typedef struct {
    uint32_t reserved[6];
    ll_free_block_t *start[LL_SECTIONS];
    uint16_t size[LL_SECTIONS];
    uint16_t allocated[LL_SECTIONS];
    uint32_t reserved_end[2];
} mss_t;

RW_IRAM mss_t mss;
RW_IRAM uint8_t ll_section0[256] __attribute__((aligned(4)));
RW_IRAM uint8_t ll_section1[512] __attribute__((aligned(4)));
RW_IRAM uint8_t ll_section2[384] __attribute__((aligned(4)));

void rtos_ll_heap_init(void) {
    uint8_t *sections[LL_SECTIONS] = {ll_section0, ll_section1, ll_section2};
    uint16_t sizes[LL_SECTIONS] = {sizeof ll_section0, sizeof ll_section1, sizeof ll_section2};
    for (int i = 0; i < LL_SECTIONS; ++i) {
        /* A small free block that is never handed out heads the section's list. */
        ll_free_block_t *head = (ll_free_block_t *)sections[i];
        /* The first block that can be handed out starts after the head. For example, section 0
           gets a 240-byte block. */
        ll_free_block_t *rest = (ll_free_block_t *)(sections[i] + sizeof(ll_free_block_t));
        head->prev = NULL;
        head->next = rest;
        head->size = sizeof(ll_free_block_t);
        head->tag = LL_FREE_TAG;
        rest->prev = head;
        rest->next = NULL;
        rest->size = (uint16_t)(sizes[i] - sizeof(ll_free_block_t));
        rest->tag = LL_FREE_TAG;
        mss.start[i] = head;
        mss.size[i] = sizes[i];
        mss.allocated[i] = 0;
    }
}

void *ll_malloc(uint32_t size) {
    /* Adds the 4-byte header and rounds up to 4, with a minimum of 16. A request of 20 needs 24
       from section 0, and 44 needs 48 from section 1. */
    uint16_t need = (uint16_t)((size + 4 + 3) & ~3u);
    if (need < sizeof(ll_free_block_t)) need = sizeof(ll_free_block_t);
    /* Small blocks come from section 0, middle-sized ones from 1, the rest from 2. */
    int first = need <= 32 ? 0 : need <= 64 ? 1 : 2;
    /* When the chosen section has no fit, the search goes on in the larger sections. */
    for (int i = first; i < LL_SECTIONS; ++i) {
        /* Starts after the head, so the head block is never handed out. */
        for (ll_free_block_t *b = mss.start[i]->next; b != NULL; b = b->next) {
            if (b->size < need) continue;
            uint8_t *at;
            /* Only a rest of at least 16 bytes, enough for a free block, is split off. Otherwise
               the caller gets the whole block. */
            if (b->size - need >= 16) {
                /* Cut from the block's end: its header and links stay in place. */
                b->size = (uint16_t)(b->size - need);
                at = (uint8_t *)b + b->size;
            } else {
                /* The whole block is given, so its full size is recorded and counted. */
                need = b->size;
                b->prev->next = b->next;
                if (b->next != NULL) b->next->prev = b->prev;
                at = (uint8_t *)b;
            }
            uint16_t *header = (uint16_t *)at;
            header[0] = need;
            header[1] = LL_USED_TAG;
            mss.allocated[i] = (uint16_t)(mss.allocated[i] + need);
            /* The caller's memory starts past the size and tag. */
            return at + 4;
        }
    }
    return NULL;
}

void ll_free(void *memory) {
    uint8_t *at = (uint8_t *)memory - 4;
    uint16_t *header = (uint16_t *)at;
    int i = 0;
    while (i < LL_SECTIONS && !(at >= (uint8_t *)mss.start[i] && at < (uint8_t *)mss.start[i] + mss.size[i])) ++i;
    if (i == LL_SECTIONS) return;
    /* The size must be read now, while the used header is still intact. */
    uint16_t size = header[0];
    header[1] = LL_FREEING_TAG;
    mss.allocated[i] = (uint16_t)(mss.allocated[i] - size);
    ll_free_block_t *before = mss.start[i];
    while (before->next != NULL && (uint8_t *)before->next < at) before = before->next;
    ll_free_block_t *after = before->next;
    ll_free_block_t *block = (ll_free_block_t *)at;
    block->size = size;
    block->tag = LL_FREE_TAG;
    /* Merges into a free block ending exactly here, but never into the head. Otherwise the block
       is linked in after before. */
    if (before != mss.start[i] && (uint8_t *)before + before->size == at) {
        before->size = (uint16_t)(before->size + size);
        block = before;
    } else {
        block->prev = before;
        block->next = after;
        before->next = block;
        if (after != NULL) after->prev = block;
    }
    /* Absorbs a free block that starts just past this one, from whichever block the first merge
       produced. */
    if (after != NULL && (uint8_t *)block + block->size == (uint8_t *)after) {
        block->size = (uint16_t)(block->size + after->size);
        block->next = after->next;
        if (after->next != NULL) after->next->prev = block;
    }
}
