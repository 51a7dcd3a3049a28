/* Birch serial-flash controller and caches. Init uses the cache switches and
 * the quad mode; the other routines document the controller's command
 * interface for firmware that drives the flash itself. */
#include "qspi_flash.h"

/* Drives the serial flash through the controller's command register. Each command waits for the
   controller's busy bit to clear, sets the transfer shape in QSPI_CFG, writes the opcode (with any
   address from bit 8 up) into QSPI_CMD, and then waits again. Writes go in this order: data into
   the FIFO, write enable, the command, then polling of the flash's WIP bit. The cache routines set
   up and switch the instruction and data caches over the flash map. soc_performance chains cache
   setup, the QE bit, quad mode and continuous read. */
#define REG(addr) (*(volatile uint32_t *)(addr))
#define REG8(addr) (*(volatile uint8_t *)(addr))

#define CACHE_CTRL 0x00u       /* byte: bit 1 cache on */
#define CACHE_FLUSH 0x58u
#define CACHE_FLUSH_REQUEST 0x80000004u
#define CACHE_REGION_START 0x04u
#define CACHE_REGION_END 0x08u
#define CACHE_MASK_FIRST 0x0Cu
#define CACHE_MASK_LAST 0x1Cu
#define CACHE_OPTIONS 0x40u    /* byte */
#define CACHE_SIZE_SEL 0x43u   /* byte: bits 4-5 size select */
#define CACHE_ON 0x02u

/* Spins on bit 0 of the controller status with no time-out. Every routine calls it before changing
   controller registers. */
void FlashWaitBusyDown(void)
{
    while (REG(QSPI_STATUS) & 1u) {
    }
}

/* Runs one command with the given transfer shape and waits for its end. */
static void run_command(uint32_t command, uint32_t shape)
{
    /* Only bits 8 to 16 are replaced. QSPI_CFG_SHAPE_CLEAR keeps the rest, so continuous-read bits
       5 and 24 survive a command. */
    REG(QSPI_CFG) = (REG(QSPI_CFG) & QSPI_CFG_SHAPE_CLEAR) | shape;
    REG(QSPI_CMD) = command;
    FlashWaitBusyDown();
}

static uint8_t read_status_byte(uint32_t command)
{
    run_command(command, QSPI_SHAPE_READ_BYTE);
    return (uint8_t)REG(QSPI_RDATA);
}

/* Polls the flash's own status register 1 until WIP clears. Like the busy wait it has no time-out,
   so a flash that never finishes keeps the caller here. */
void FlashWaitWIPDown(void)
{
    while (read_status_byte(FLASH_CMD_RDSR1) & FLASH_STATUS_WIP) {
    }
}

void FlashWriteEnable(void)
{
    FlashWaitBusyDown();
    run_command(FLASH_CMD_WREN, 0);
    /* The status byte read after WREN is discarded. */
    read_status_byte(FLASH_CMD_RDSR1);
}

void FlashWriteDisable(void)
{
    FlashWaitBusyDown();
    run_command(FLASH_CMD_WRDI, 0);
}

static void fifo_write(const uint8_t *data, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++)
        REG8(QSPI_FIFO) = data[i];
}

void FlashSetStatusReg(uint16_t data)
{
    FlashWaitBusyDown();
    FlashWriteEnable();
    /* The low status byte goes into the FIFO first, then the high byte, both ahead of the WRSR
       command. */
    REG8(QSPI_FIFO) = (uint8_t)data;
    REG8(QSPI_FIFO) = (uint8_t)(data >> 8);
    run_command(FLASH_CMD_WRSR, 0);
    FlashWaitWIPDown();
}

void FlashSetQE(void)
{
    /* Writes 0x0200, so every status bit other than QE, in both bytes, is written as 0. */
    FlashSetStatusReg(FLASH_STATUS_QE);
}

uint16_t FlashGetStatusReg(void)
{
    FlashWaitBusyDown();
    /* RDSR1 gives bits 0-7 and RDSR2 gives bits 8-15, the same layout FlashSetStatusReg writes. */
    uint16_t low = read_status_byte(FLASH_CMD_RDSR1);
    uint16_t high = read_status_byte(FLASH_CMD_RDSR2);
    return (uint16_t)(low | (high << 8));
}

void FlashEnableQuadMode(void)
{
    FlashWaitBusyDown();
    REG(QSPI_MODE) |= QSPI_MODE_QUAD;
    FlashWaitBusyDown();
}

void FlashEnableContinuousMode(void)
{
    FlashWaitBusyDown();
    REG(QSPI_CFG) |= QSPI_CFG_CONTINUOUS;
}

void FlashDisableContinuousMode(void)
{
    FlashWaitBusyDown();
    /* Clears the identification read width bits 17-18 before the reset-continuous command. It then
       clears QSPI_CFG bits 0-7 and 24. */
    REG(QSPI_MODE) &= ~(3u << 17);
    run_command(FLASH_CMD_RESET_CONTINUOUS, 0);
    REG(QSPI_CFG) &= ~(0xFFu | (1u << 24));
}

static void program(uint32_t command, uint32_t addr, const uint8_t *data, uint32_t len)
{
    FlashWaitBusyDown();
    fifo_write(data, len);
    FlashWriteEnable();
    /* The flash takes offsets, not bus addresses. For addr 0x02001000 with PP, the command word is
       (0x1000 << 8) | 0x02 = 0x00100002. The data is already in the FIFO when write enable runs. */
    run_command(command | ((addr - FLASH_MAP_BASE) << 8), 0);
    FlashWaitWIPDown();
}

void FlashPageProgram(uint32_t addr, const uint8_t *data, uint32_t len)
{
    program(FLASH_CMD_PP, addr, data, len);
}

void FlashQuadPageProgram(uint32_t addr, const uint8_t *data, uint32_t len)
{
    program(FLASH_CMD_QPP, addr, data, len);
}

/* Erase commands take addr as it is: no map base is subtracted. */
static void erase(uint32_t command)
{
    FlashWaitBusyDown();
    FlashWriteEnable();
    run_command(command, 0);
    FlashWaitWIPDown();
}

void FlashPageErase(uint32_t addr)
{
    erase(FLASH_CMD_PE | (addr << 8));
}

void FlashSectorErase(uint32_t addr)
{
    erase(FLASH_CMD_SE | (addr << 8));
}

void FlashBlock32Erase(uint32_t addr)
{
    erase(FLASH_CMD_BE32 | (addr << 8));
}

void FlashBlock64Erase(uint32_t addr)
{
    erase(FLASH_CMD_BE64 | (addr << 8));
}

void FlashChipErase(void)
{
    erase(FLASH_CMD_CE);
}

uint32_t FlashRDID(void)
{
    FlashWaitBusyDown();
    /* RDID sets both width bits 17 and 18 and writes the shape by hand, clearing bits 10-16 and
       setting bits 8-9, rather than going through run_command. */
    REG(QSPI_MODE) |= (1u << 17) | (1u << 18);
    REG(QSPI_CFG) = (REG(QSPI_CFG) & ~(0x7Fu << 10)) | (3u << 8);
    REG(QSPI_CMD) = FLASH_CMD_RDID;
    FlashWaitBusyDown();
    return REG(QSPI_RDATA);
}

uint32_t FlashREMS(void)
{
    FlashWaitBusyDown();
    REG(QSPI_MODE) = (REG(QSPI_MODE) & ~(1u << 18)) | (1u << 17);
    run_command(FLASH_CMD_REMS, QSPI_SHAPE_READ_BYTE);
    return REG(QSPI_RDATA);
}

void FlashRUID(uint32_t out[4])
{
    FlashWaitBusyDown();
    REG(QSPI_MODE) = (REG(QSPI_MODE) & ~(1u << 17)) | (1u << 18);
    run_command(FLASH_CMD_RUID, QSPI_SHAPE_RUID);
    /* The caller's array must have room for the four words read from the FIFO. */
    for (int i = 0; i < 4; i++)
        out[i] = REG(QSPI_FIFO);
}

void SecurityPageProgram(uint32_t addr, const uint8_t *data)
{
    FlashWaitBusyDown();
    /* Always pushes SECURITY_PAGE_SIZE (256) bytes, so data must hold that many. */
    fifo_write(data, SECURITY_PAGE_SIZE);
    FlashWriteEnable();
    run_command(FLASH_CMD_SPP | (addr << 8), 0);
    FlashWaitWIPDown();
}

void SecurityPageErase(uint32_t addr)
{
    erase(FLASH_CMD_SPE | (addr << 8));
}

static void cache_enable(uint32_t base)
{
    REG8(base + CACHE_CTRL) |= CACHE_ON;
}

static void cache_flush(uint32_t base)
{
    REG(base + CACHE_FLUSH) = CACHE_FLUSH_REQUEST;
}

static void cache_ini(uint32_t base, uint8_t size_sel)
{
    /* Only bits 4-5 of the size byte change, taken from the low two bits of CacheSizeSel. For
       example, 1 gives 0x10 there. */
    REG8(base + CACHE_SIZE_SEL) = (uint8_t)((REG8(base + CACHE_SIZE_SEL) & ~0x30u) | ((size_sel & 3u) << 4));
    cache_flush(base);
    REG(base + CACHE_REGION_START) = FLASH_MAP_BASE;
    REG(base + CACHE_REGION_END) = FLASH_MAP_END;
    /* Writes all-ones to the five mask words at offsets 0x0C, 0x10, 0x14, 0x18 and 0x1C. */
    for (uint32_t off = CACHE_MASK_FIRST; off <= CACHE_MASK_LAST; off += 4u)
        REG(base + off) = 0xFFFFFFFFu;
    REG8(base + CACHE_OPTIONS) |= 0x3Cu;
    /* The cache is switched on last, after the flush and after the region and masks are written. */
    cache_enable(base);
}

void ICacheIni(uint8_t CacheSizeSel)
{
    cache_ini(ICACHE_BASE, CacheSizeSel);
}

void DCacheIni(uint8_t CacheSizeSel)
{
    cache_ini(DCACHE_BASE, CacheSizeSel);
}

void ICacheEnable(void)
{
    cache_enable(ICACHE_BASE);
}

void DCacheEnable(void)
{
    cache_enable(DCACHE_BASE);
}

void ICacheDisable(void)
{
    REG8(ICACHE_BASE + CACHE_CTRL) &= (uint8_t)~CACHE_ON;
}

void DCacheDisable(void)
{
    REG8(DCACHE_BASE + CACHE_CTRL) &= (uint8_t)~CACHE_ON;
}

void ICacheFlush(void)
{
    cache_flush(ICACHE_BASE);
}

void DCacheFlush(void)
{
    cache_flush(DCACHE_BASE);
}

void soc_performance(void)
{
    ICacheIni(1);
    DCacheIni(1);
    /* The flash's QE bit is set before the controller is put into quad mode and continuous read. */
    FlashSetQE();
    FlashEnableQuadMode();
    FlashEnableContinuousMode();
}
