/* Birch serial-flash controller and cache driver. */
#ifndef QSPI_FLASH_H
#define QSPI_FLASH_H

#include <stdint.h>

/* Addresses, register offsets, opcodes and status bits shared by the Birch flash driver and the
   Init code that uses it. The flash is mapped as 2 MiB from FLASH_MAP_BASE up to FLASH_MAP_END,
   and the program commands subtract that base to get the flash offset. The two cache blocks lie 4
   KiB apart, and each command routine combines a QSPI_CMD opcode with a QSPI_CFG shape. */
#define FLASH_MAP_BASE 0x02000000u
#define FLASH_MAP_END 0x02200000u
#define ICACHE_BASE 0x40140000u
#define DCACHE_BASE 0x40141000u

#define QSPI_BASE 0x40150000u
#define QSPI_CMD (QSPI_BASE + 0x00u)    /* bits 0-7 command, 8 and up the address */
#define QSPI_CFG (QSPI_BASE + 0x04u)    /* bits 8-16 transfer shape; 5 and 24 continuous read */
#define QSPI_FIFO (QSPI_BASE + 0x08u)
#define QSPI_STATUS (QSPI_BASE + 0x0Cu) /* bit 0 busy */
#define QSPI_RDATA (QSPI_BASE + 0x10u)
#define QSPI_MODE (QSPI_BASE + 0x14u)   /* bit 0 quad; bits 17-18 identification read width */

/* Clears bits 8-16, the shape field, and keeps the rest of QSPI_CFG. */
#define QSPI_CFG_SHAPE_CLEAR 0xFFFE00FFu
/* Shapes are ORed into bits 8-16 after the clear. Commands that only send data pass 0. */
#define QSPI_SHAPE_READ_BYTE 0x200u
#define QSPI_SHAPE_RUID 0x1000u
#define QSPI_CFG_CONTINUOUS ((1u << 5) | (1u << 24))
#define QSPI_MODE_QUAD 0x1u

/* Opcodes fill bits 0-7 of QSPI_CMD. Addressed commands shift the address left by 8. */
#define FLASH_CMD_WRSR 0x01u
#define FLASH_CMD_PP 0x02u
#define FLASH_CMD_WRDI 0x04u
#define FLASH_CMD_RDSR1 0x05u
#define FLASH_CMD_WREN 0x06u
#define FLASH_CMD_SE 0x20u
#define FLASH_CMD_QPP 0x32u
#define FLASH_CMD_RDSR2 0x35u
#define FLASH_CMD_SPP 0x42u
#define FLASH_CMD_SPE 0x44u
#define FLASH_CMD_RUID 0x4Bu
#define FLASH_CMD_BE32 0x52u
#define FLASH_CMD_CE 0x60u
#define FLASH_CMD_PE 0x81u
#define FLASH_CMD_REMS 0x90u
#define FLASH_CMD_RDID 0x9Fu
#define FLASH_CMD_BE64 0xD8u
#define FLASH_CMD_RESET_CONTINUOUS 0xFFu

/* Bits of the 16-bit status that FlashGetStatusReg builds. WIP is bit 0 of status register 1, and
   QE (bit 9) is bit 1 of status register 2. */
#define FLASH_STATUS_WIP 0x1u
#define FLASH_STATUS_QE 0x200u
/* Byte count that SecurityPageProgram always writes into the FIFO. */
#define SECURITY_PAGE_SIZE 256u

void FlashWaitBusyDown(void);
void FlashWaitWIPDown(void);
void FlashWriteEnable(void);
void FlashWriteDisable(void);
void FlashSetStatusReg(uint16_t data);
void FlashSetQE(void);
uint16_t FlashGetStatusReg(void);
void FlashEnableQuadMode(void);
void FlashEnableContinuousMode(void);
void FlashDisableContinuousMode(void);
void FlashPageProgram(uint32_t addr, const uint8_t *data, uint32_t len);
void FlashQuadPageProgram(uint32_t addr, const uint8_t *data, uint32_t len);
void FlashPageErase(uint32_t addr);
void FlashSectorErase(uint32_t addr);
void FlashBlock32Erase(uint32_t addr);
void FlashBlock64Erase(uint32_t addr);
void FlashChipErase(void);
uint32_t FlashRDID(void);
uint32_t FlashREMS(void);
void FlashRUID(uint32_t out[4]);
void SecurityPageProgram(uint32_t addr, const uint8_t *data);
void SecurityPageErase(uint32_t addr);

void ICacheIni(uint8_t CacheSizeSel);
void DCacheIni(uint8_t CacheSizeSel);
void ICacheEnable(void);
void DCacheEnable(void);
void ICacheDisable(void);
void DCacheDisable(void);
void ICacheFlush(void);
void DCacheFlush(void);
void soc_performance(void);

#endif
