// The frame of a function before each of its instructions: how deep it has
// taken the stack and where its return address is (in LR, saved on the
// stack, or neither), followed from its disassembly along every path from
// its entry. A call-stack walk needs it where an interrupt or a fault
// stopped a function in its prologue or epilogue, where the frame is not yet
// or no longer whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace elfscope {

// What one instruction does to the frame and to the way through the
// function. Instructions that do none of it are not kept.
struct StackOp {
    enum class Flow : uint8_t {
        Next,    // on to the next instruction
        Branch,  // to target (an offset; outside the function it is a tail call); conditional: also on
        Return,  // leaves the function: bx lr, a pop or load into pc from the stack
        Jump,    // to a place the text does not tell (bx rN, mov pc, ...)
        Table,   // a jump table (tbb, tbh, ldr pc from a pc-relative table): to places inside the function
        It,      // starts an IT block of it_count conditional instructions
    };
    enum class Sp : uint8_t { Keep, Add, FromR7, Unknown };
    enum class R7 : uint8_t { Keep, FromSp, Add, Unknown };
    enum class Lr : uint8_t { Keep, Save, Restore, Clobber };

    uint32_t offset = 0;  // in the function
    uint32_t target = 0;  // Branch: offset of the target (wrapping below the function's start)
    // Sp::Add: bytes the instruction adds to the depth (negative: frees);
    // Sp::FromR7: the depth becomes r7's depth plus this.
    int32_t sp = 0;
    // R7::FromSp: r7's depth becomes the depth less this; R7::Add: r7 grows by this.
    int32_t r7 = 0;
    // Lr::Save, Lr::Restore: the saved LR's slot (see FrameState::lr_slot)
    // less the depth before the instruction.
    int32_t lr = 0;
    Flow flow = Flow::Next;
    Sp sp_effect = Sp::Keep;
    R7 r7_effect = R7::Keep;
    Lr lr_effect = Lr::Keep;
    bool conditional = false;  // a branch that may fall through
    uint8_t it_count = 0;      // It: the instructions the block makes conditional
    uint8_t it_then = 0;       // It: bit k set when the k-th of them runs with the condition true
};

// The op of one instruction line (mnemonic as the disassembler prints it,
// condition included, width suffix dropped; operands to the end of the line),
// or none when it does nothing the frame state follows.
std::optional<StackOp> decode_stack_op(uint32_t offset, std::string_view mnemonic, std::string_view operands,
                                       uint32_t function_address);

struct FrameState {
    enum class Lr : uint8_t {
        InRegister,  // LR still holds the value the function was entered with
        Saved,       // that value lies on the stack (lr_slot)
        Lost,        // neither: LR was overwritten, or paths disagree about it
    };
    int64_t depth = 0;  // bytes below the stack pointer the function was entered with
    Lr lr = Lr::InRegister;
    // Saved: the word at (entry stack pointer - lr_slot - 4), the convention
    // of FuncInfo::lr_offset.
    int64_t lr_slot = 0;
    // Saved: LR still holds that value too (nothing has written LR since).
    bool lr_live = false;
    // The same frame (whether LR is still live aside).
    bool operator==(const FrameState& o) const {
        return depth == o.depth && lr == o.lr && (lr != Lr::Saved || lr_slot == o.lr_slot);
    }
};

// The frame state before the instruction that starts at the offset (with
// within: that holds it) of a function with these instructions (offsets,
// bit 0 set for 32-bit ones, in text order) and ops (by offset). None when
// no instruction is there, when no path from the entry reaches it, when
// paths reach it with different depths, or when an instruction on the way
// sets the stack pointer from a value the text does not tell.
std::optional<FrameState> frame_state_at(const std::vector<uint32_t>& instructions, const std::vector<StackOp>& ops,
                                         uint32_t offset, bool within);

}  // namespace elfscope
