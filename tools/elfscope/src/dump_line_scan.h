// One line of a dump file, judged as it streams in pieces: whatever its
// length, only its head (for the messages and the record syntax) and a small
// state are kept, so a line of any width is judged whole and costs no memory
// beyond its head.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump_file.h"

namespace elfscope {

class DumpLineScan {
public:
    // Characters of a line kept as its text: far more than a record, a whole
    // register line or anything a message needs.
    static constexpr size_t kHead = 1024;

    // A "NAME: value" of a register the reader reads (see RegisterState for
    // when a line names a register).
    struct Mention {
        Register reg;
        // The line's first "NAME: value" entry, blanks and exactly eight hex
        // digits after the colon, then the line end or a blank: whole unless
        // the line is a damaged one.
        bool whole;
        uint32_t value;  // when whole
    };

    // Starts a new line.
    void Begin();
    // The next piece of the line; its line end ("\n") closes it.
    void Feed(std::string_view piece);
    // Closes a line that the input ends without a line end.
    void Finish();

    // The line, leading spaces skipped, or its first kHead characters followed
    // by "..." when more than blanks follows them (long()).
    const std::string& text() const { return text_; }
    // Text that is neither blank nor the line end stands past the head: the
    // line is no record and no whole register line, whatever its head holds.
    bool long_line() const { return long_; }
    // Only blanks (space, tab) and the line end.
    bool blank() const { return !content_; }
    bool has_colon() const { return colon_seen_; }
    // The whole line is "[ASSERTION] @ file:line" (blanks around it aside).
    bool whole_assertion() const;
    // The first "[ASSERTION] @ file:line" of the line (file kept to its first
    // kHead characters).
    const std::optional<std::pair<std::string, std::string>>& assertion() const { return assertion_; }
    // The registers the line names, in line order.
    const std::vector<Mention>& mentions() const { return mentions_; }
    // The first "NAME: value" entry when it names a register the reader reads
    // and its value fits in 32 bits.
    std::optional<std::pair<Register, uint32_t>> first_register() const;

private:
    void Close(bool line_end);
    void Take(char c);
    void RegisterChar(char c);
    void EndEntry(bool blank_after);
    void AssertionChar(char c);

    std::string text_;
    bool started_ = false;  // past the leading spaces
    bool long_ = false, content_ = false, colon_seen_ = false, ended_ = false;
    uint64_t length_ = 0;  // characters after the leading spaces, line end excluded

    // Register entries ("[A-Z]+:\s+[0-9a-fA-F]+" and the names before colons).
    uint32_t last_ = 0;    // the last four characters, the latest in the low byte
    size_t capitals_ = 0;  // capitals just before
    struct Entry {
        bool open = false;
        size_t name_length = 0;  // capitals before the colon
        std::optional<Register> reg;
        size_t spaces = 0;        // "\s" after the colon
        bool blanks_only = true;  // all of them blanks (space, tab)
        size_t digits = 0;
        std::string value;  // significant digits, at most nine
    } entry_;
    bool first_found_ = false;
    std::optional<Register> first_reg_;
    bool first_fits_ = false;
    uint32_t first_value_ = 0;
    std::vector<Mention> mentions_;

    // "[ASSERTION]\s*@\s*([^:]+):([0-9]+)", searched as the line streams.
    enum class Tag { Search, Space, File, Digits, Found } tag_ = Tag::Search;
    size_t tag_matched_ = 0;
    std::string file_, digits_;
    size_t file_length_ = 0;
    std::optional<std::pair<std::string, std::string>> assertion_;
    // For the whole line: where its first colon stands, and whether only
    // digits (at least one) and blanks follow it.
    bool watch_colon_ = false;  // the line's first character is '['
    uint64_t first_colon_ = 0;
    enum class AfterColon { None, Digits, Blanks } after_colon_ = AfterColon::None;
    bool other_after_colon_ = false;
};

}  // namespace elfscope
