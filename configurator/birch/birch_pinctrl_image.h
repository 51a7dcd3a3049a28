// Model of the Birch pin-control register block: 72 words, word n being the
// register at byte offset 4n. The pin-mux emitter writes into a working copy
// during code generation; the "Misc" peripheral prints what changed.
#pragma once

#include <array>
#include <cstdint>

namespace Birch {

constexpr int kPinctrlWords = 72;
using PinctrlImage = std::array<uint32_t, kPinctrlWords>;

// First word of each register array.
constexpr int kOutCtrl = 0;   // OUT_CTRL[0..6], output selector per IO
constexpr int kInCtrl = 16;   // IN_CTRL[0..10], input selector per function
constexpr int kPeCtrl = 32;   // PE_CTRL[0..1], pull enable, one bit per IO
constexpr int kPsCtrl = 34;   // PS_CTRL[0..1], pull select (1 up), one bit per IO
constexpr int kDrCtrl = 66;   // DR_CTRL[0..2], drive strength, two bits per IO

// Register values after a chip reset.
extern const PinctrlImage pinctrl_reset_image;

// A field of a register word.
struct RegField {
    int word;  // image word
    int bit;   // lowest bit
    int width;
    uint32_t Mask() const { return (uint32_t)((1ull << width) - 1) << bit; }
};

// Writes value (cut to the field's width) into the field, other bits kept.
void write_field(PinctrlImage& image, RegField field, uint32_t value);

// The output selector of an IO (OUT_CTRL); width 0 for an IO outside 0 to 41.
RegField out_selector(int io);
// The input selector of an input pin function (IN_CTRL); width 0 for a
// function without one.
RegField input_selector(int function);

}  // namespace Birch
