// The start of the process stack as an application's reset code gives it:
// the value the code at the reset vector writes into PSP, where it writes a
// literal (mov, movw/movt) or a word of its literal pool (ldr rN, =symbol)
// straight into it on its way from the entry, and no other code writes PSP.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace elfscope {

// Fed the instructions of the reset code in text order.
class ResetCodeScan {
public:
    // One instruction line (mnemonic as parse_insn_line gives it: letters
    // only, width suffix dropped) at its address.
    void Instruction(uint32_t address, std::string_view mnemonic, std::string_view operands);
    // The value written into PSP, with a reader of the image's loaded words
    // for a literal pool; none where the code writes PSP more than once or
    // from a value it does not tell (computed, after a call or a branch).
    std::optional<uint32_t> PspValue(const std::function<std::optional<uint32_t>(uint32_t)>& word) const;

private:
    // What a core register holds on the way from the entry.
    struct Held {
        enum class Kind : uint8_t { Unknown, Value, WordAt } kind = Kind::Unknown;
        uint32_t value = 0;  // Value: the value; WordAt: the literal's address
    };
    std::array<Held, 16> regs_{};
    bool branched_ = false;  // a branch or call left the straight way
    int writes_ = 0;
    Held written_{};
};

// True for "msr PSP, rN" (any case): a write of the process stack pointer.
bool writes_psp(std::string_view mnemonic, std::string_view operands);

}  // namespace elfscope
