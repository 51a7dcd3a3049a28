/*
 * Describes the pin-control register block: the reset image that working copies start from, a
 * masked field writer, and maps from an IO to its output selector field and from an input function
 * to its input selector field.
 */
#include "birch_pinctrl_image.h"

#include "birch_pin_functions.h"

namespace Birch {

static PinctrlImage make_reset_image()
{
    // The image is value-initialized, so every word not listed below stays zero.
    PinctrlImage r{};
    const struct {
        int word;
        uint32_t value;
    } nonZero[] = {
        {0, 0x056F4A00},  {1, 0x00000002},  {3, 0x08E00000},  {4, 0x00001547},  {16, 0x01FFFC64},
        {17, 0x01FFFFFF}, {18, 0x01FFFFFF}, {19, 0x01F17FFF}, {20, 0x01FFFFFF}, {21, 0x0000FFFF},
        {22, 0x000003FF}, {23, 0x1AAAF800}, {25, 0x0FFFFFE3}, {26, 0x3FFFFFFF}, {32, 0x0003801E},
        {34, 0x0000001E}, {66, 0xAAAAAAAA}, {67, 0xAAAAAAAA}, {68, 0x000AAAAA}, {69, 0x00000B0B},
        {70, 0x0B0B0B0B}, {71, 0x00000007},
    };
    for (const auto& w : nonZero) r[w.word] = w.value;
    return r;
}

const PinctrlImage pinctrl_reset_image = make_reset_image();

void write_field(PinctrlImage& image, RegField field, uint32_t value)
{
    // Fields of width 0, which the selector maps return for unknown IOs or functions, leave the
    // image untouched.
    if (field.width <= 0 || field.word < 0 || field.word >= kPinctrlWords) return;
    uint32_t& w = image[field.word];
    // For example, bit 7, width 7 and value 200 write 200 & 0x7F = 72 into bits 7 to 13.
    w = (w & ~field.Mask()) | ((value << field.bit) & field.Mask());
}

RegField out_selector(int io)
{
    constexpr int kWide = 7, kNarrow = 2;
    if (io < 0 || io > 41) return {kOutCtrl, 0, 0};
    if (io <= 15) return {kOutCtrl + io / 4, 7 * (io % 4), kWide};
    if (io <= 17) return {kOutCtrl + 4, 7 * (io - 16), kWide};
    // Narrow IOs 18 to 20 take bits 14, 16 and 18 of word 4, after the two 7-bit fields of IO16
    // and IO17.
    if (io <= 20) return {kOutCtrl + 4, 14 + 2 * (io - 18), kNarrow};
    if (io == 21) return {kOutCtrl + 4, 20, kWide};
    if (io == 22) return {kOutCtrl + 5, 0, kWide};
    // IO23 lands on bit 7, just above IO22's 7-bit field, and IO30 on bit 21, below IO31 at bit
    // 23.
    if (io <= 30) return {kOutCtrl + 5, 2 * io - 39, kNarrow};
    if (io == 31) return {kOutCtrl + 5, 23, kWide};
    if (io == 32) return {kOutCtrl + 5, 30, kNarrow};
    if (io == 33) return {kOutCtrl + 6, 0, kNarrow};
    if (io <= 35) return {kOutCtrl + 6, io == 34 ? 2 : 9, kWide};
    // IOs 36 to 41 take bits 16 to 26 of word 6, two bits each.
    return {kOutCtrl + 6, 2 * io - 56, kNarrow};
}

RegField input_selector(int function)
{
    // SWD to PDM: 5-bit fields, five to a word, in function order.
    if (function >= kFnSwdDataIn && function <= kFnPdmIn) {
        int k = function - kFnSwdDataIn;
        // For example, kFnIrIn (98) is k = 14, giving word kInCtrl + 2, bits 20 to 24.
        return {kInCtrl + k / 5, 5 * (k % 5), 5};
    }
    if (function >= kFnKeyScanCol0In && function < kFnKeyScanCol0In + kKeyScanColumns) {
        int c = function - kFnKeyScanCol0In;
        if (c <= 2) return {kInCtrl + 5, 10 + 2 * c, 2};
        if (c <= 7) return {kInCtrl + 6, 2 * c - 6, 2};
        if (c <= 15) return {kInCtrl + 7, 2 * c - 5, 2};
        if (c <= 17) return {kInCtrl + 7, c + 11, 1};
        return {kInCtrl + 9, c - 18, 1};
    }
    if (function == kFnQdecPhaseAIn) return {kInCtrl + 9, 5, 5};
    if (function == kFnQdecPhaseBIn) return {kInCtrl + 9, 10, 5};
    if (function >= kFnCapture0In && function < kFnCapture0In + kCaptureChannels)
        return {kInCtrl + 10, 5 * (function - kFnCapture0In), 5};
    return {kInCtrl, 0, 0};
}

}  // namespace Birch
