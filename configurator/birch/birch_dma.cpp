/*
 * Names the Birch DMA request ids, checks that each request group selects at most eight of them,
 * and turns a selection into the code text that programs the two mapping registers.
 * check_dma_group and dma_select_text each scan one group's id range, and pack_dma_selection,
 * which Cedar also uses, packs one group into a single register word.
 */
#include "birch_dma.h"

#include "chip.h"
#include "text_util.h"

namespace Birch {

const char* dma_request_name(int id)
{
    switch (id) {
    case kDmaUart0Rx: return "UART0.RX";
    case kDmaUart1Rx: return "UART1.RX";
    case kDmaSpi0Tx: return "SPI0.TX";
    case kDmaSpi1Tx: return "SPI1.TX";
    case kDmaI2c0: return "I2C0";
    case kDmaQdec: return "QDEC";
    case kDmaPwm1: return "PWM1";
    case kDmaI2sRx: return "I2S.RX";
    case kDmaPdm: return "PDM";
    case kDmaAdc: return "ADC";
    case kDmaUart0Tx: return "UART0.TX";
    case kDmaUart1Tx: return "UART1.TX";
    case kDmaSpi0Rx: return "SPI0.RX";
    case kDmaSpi1Rx: return "SPI1.RX";
    case kDmaI2c1: return "I2C1";
    case kDmaQdec1: return "!!!!QDEC1";
    case kDmaKeyScan: return "KeyScan";
    case kDmaI2sTx: return "I2S.TX";
    case kDmaPwm0: return "PWM0";
    case kDmaPwm2: return "PWM2";
    case kDmaQdec2: return "!!!!QDEC2";
    default: return "UNKNOWN DMA";
    }
}

bool check_dma_group(CChip& chip, const std::set<int>& ids, int first, int last, const char* (*requestName)(int))
{
    std::string list;
    int count = 0;
    for (int id = first; id <= last; id++) {
        if (!ids.count(id)) continue;
        list += requestName(id);
        list += ",";
        count++;
    }
    // Exactly eight selected ids still pass; a ninth triggers the error, whose text lists every
    // selected id of the group in ascending order.
    if (count <= kDmaGroupLimit) return true;
    chip.Error("Too many (max. 8) DMA are selected in this group:\n{%s}", list.c_str());
    return false;
}

std::string dma_select_text(const std::set<int>& ids, int firstA, int lastA, int firstB, int lastB)
{
    uint32_t a, b;
    bool remapA, remapB;
    bool okA = pack_dma_selection(ids, &a, firstA, lastA, &remapA);
    bool okB = pack_dma_selection(ids, &b, firstB, lastB, &remapB);
    std::string text = "// SYSCTRL_SelectUsedDmaItems(...)\n";
    // Both groups are packed before this test, and when either one overflows no register line is
    // written for either group.
    if (!okA || !okB) return text + "#error DMA config is wrong: too many selected\n";
    // A register line appears only for a group holding an id 8 or more above its first; for
    // example {0, 2, 9} in group A gives DmaCtrl[0] = 0x00000920.
    if (remapA) append_format_line(text, "APB_SYSCTRL->DmaCtrl[0] = 0x%08x;", a);
    if (remapB) append_format_line(text, "APB_SYSCTRL->DmaCtrl[1] = 0x%08x;", b);
    return text;
}

}  // namespace Birch

bool pack_dma_selection(const std::set<int>& used, uint32_t* value, int first, int last, bool* remap)
{
    *value = 0;
    *remap = false;
    int count = 0;
    // Walking from last down to first and shifting left by 4 each time leaves the lowest id in
    // bits 0 to 3; ids 9, 2 and 0 give 0x9, then 0x92, then 0x920.
    for (int id = last; id >= first; id--) {
        if (!used.count(id)) continue;
        int rel = id - first;
        if (rel >= Birch::kDmaRemapOffset) *remap = true;
        if (count == Birch::kDmaGroupLimit) return false;
        *value = (*value << 4) | (uint32_t)rel;
        count++;
    }
    return true;
}
