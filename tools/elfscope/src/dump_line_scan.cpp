#include "dump_line_scan.h"

#include "text_util.h"

namespace elfscope {

namespace {

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// "\s" inside a line: blank, tab, vertical tab, form feed (a CR or LF ends it).
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::string_view kAssertionTag = "[ASSERTION]";

// The register a name before a colon stands for ("PC", "MSP", "PSP", "CTL").
// last: the characters before the colon, the latest in the low byte.
std::optional<Register> register_named(uint32_t last, size_t capitals) {
    for (int i = 0; i < kRegisterCount; ++i) {
        std::string_view name = register_name(static_cast<Register>(i));
        if (capitals != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size(); ++k)
            same = same && static_cast<char>(last >> (8 * (name.size() - 1 - k))) == name[k];
        if (same) return static_cast<Register>(i);
    }
    return std::nullopt;
}

}  // namespace

void DumpLineScan::Begin() {
    // Field by field: the buffers keep their room from line to line.
    text_.clear();
    started_ = long_ = content_ = colon_seen_ = ended_ = false;
    length_ = 0;
    last_ = 0;
    capitals_ = 0;
    watch_colon_ = false;
    entry_.open = false;
    entry_.value.clear();
    first_found_ = false;
    first_reg_.reset();
    first_fits_ = false;
    first_value_ = 0;
    mentions_.clear();
    tag_ = Tag::Search;
    tag_matched_ = 0;
    file_.clear();
    digits_.clear();
    file_length_ = 0;
    assertion_.reset();
    first_colon_ = 0;
    after_colon_ = AfterColon::None;
    other_after_colon_ = false;
}

void DumpLineScan::Feed(std::string_view piece) {
    size_t i = 0;
    if (!started_) {
        while (i < piece.size() && piece[i] == ' ') ++i;
        started_ = i < piece.size();
    }
    size_t end = piece.find('\n', i);
    const bool line_end = end != std::string_view::npos;
    if (!line_end) end = piece.size();
    // The head in one piece; what lies past it only makes the line long.
    const size_t room = kHead - std::min(kHead, text_.size());
    text_.append(piece.data() + i, std::min(room, end - i));
    for (size_t at = i + std::min(room, end - i); at < end && !long_; ++at)
        if (!is_blank(piece[at])) long_ = true;
    for (; i < end; ++i) Take(piece[i]);
    if (line_end) Close(true);
}

void DumpLineScan::Finish() {
    if (!ended_) Close(false);
}

void DumpLineScan::Close(bool line_end) {
    ended_ = true;
    // The line end closes what is still open.
    if (entry_.open) EndEntry(true);
    if (tag_ == Tag::Digits && !digits_.empty()) tag_ = Tag::Found;
    if (tag_ == Tag::Found && !assertion_) {
        // The blanks before the file give way to it when nothing else is left.
        size_t start = 0;
        while (start < file_.size() && is_space(file_[start])) ++start;
        if (start == file_.size() && start > 0) --start;
        assertion_ = std::make_pair(file_.substr(start), digits_);
    }
    if (line_end && text_.size() < kHead) text_ += '\n';
    if (long_) text_ += "...";
}

void DumpLineScan::Take(char c) {
    if (!content_ && !is_blank(c)) {
        content_ = true;
        // Only a line that begins with the tag may be a whole assertion line.
        watch_colon_ = c == '[';
    }
    if (c == ':') {
        colon_seen_ = true;
        if (watch_colon_ && first_colon_ == 0) {
            first_colon_ = length_ + 1;
            ++length_;
            RegisterChar(c);
            AssertionChar(c);
            return;
        }
    }
    if (first_colon_ != 0) {
        // Only digits, then only blanks, may follow a whole assertion's colon.
        if (is_digit(c) && after_colon_ != AfterColon::Blanks)
            after_colon_ = AfterColon::Digits;
        else if (!(is_blank(c) && after_colon_ != AfterColon::None))
            other_after_colon_ = true;
        else
            after_colon_ = AfterColon::Blanks;
    }
    ++length_;
    RegisterChar(c);
    AssertionChar(c);
}

void DumpLineScan::RegisterChar(char c) {
    if (entry_.open) {
        if (entry_.digits == 0 && is_space(c)) {
            ++entry_.spaces;
            if (!is_blank(c)) entry_.blanks_only = false;
        } else if (entry_.spaces > 0 && is_hex(c)) {
            ++entry_.digits;
            if ((c != '0' || !entry_.value.empty()) && entry_.value.size() < 9) entry_.value += c;
        } else {
            EndEntry(is_blank(c));
        }
    }
    if (c == ':' && capitals_ > 0) {
        entry_.spaces = entry_.digits = 0;
        entry_.blanks_only = true;
        entry_.value.clear();
        entry_.open = true;
        entry_.name_length = capitals_;
        entry_.reg = register_named(last_, capitals_);
    }
    capitals_ = is_capital(c) ? capitals_ + 1 : 0;
    last_ = last_ << 8 | static_cast<uint8_t>(c);
}

void DumpLineScan::EndEntry(bool blank_after) {
    entry_.open = false;
    const bool match = entry_.spaces > 0 && entry_.digits > 0;
    bool first = false;
    uint32_t value = 0;
    const bool fits = entry_.value.size() <= 8;
    if (fits && !entry_.value.empty()) parse_hex_u32(entry_.value, value);
    if (match && !first_found_) {
        first_found_ = first = true;
        first_reg_ = entry_.reg;
        first_fits_ = fits;
        first_value_ = value;
    }
    if (entry_.reg)
        mentions_.push_back({*entry_.reg, first && entry_.blanks_only && entry_.digits == 8 && blank_after, value});
}

void DumpLineScan::AssertionChar(char c) {
    if (tag_ == Tag::Search && c != kAssertionTag[tag_matched_] && c != '[') {
        tag_matched_ = 0;
        return;
    }
    for (;;) {
        switch (tag_) {
            case Tag::Found: return;
            case Tag::Search:
                if (c == kAssertionTag[tag_matched_]) {
                    if (++tag_matched_ == kAssertionTag.size()) {
                        tag_matched_ = 0;
                        tag_ = Tag::Space;
                    }
                } else {
                    // No proper prefix of the tag ends in another start of it.
                    tag_matched_ = c == '[' ? 1 : 0;
                }
                return;
            case Tag::Space:
                if (is_space(c)) return;
                if (c == '@') {
                    tag_ = Tag::File;
                    file_.clear();
                    file_length_ = 0;
                    return;
                }
                tag_ = Tag::Search;
                continue;  // the character may begin another tag
            case Tag::File:
                if (c != ':') {
                    if (file_.size() < kHead) file_ += c;
                    ++file_length_;
                    return;
                }
                tag_ = file_length_ == 0 ? Tag::Search : Tag::Digits;
                digits_.clear();
                return;
            case Tag::Digits:
                if (is_digit(c)) {
                    if (digits_.size() < kHead) digits_ += c;
                    return;
                }
                if (!digits_.empty()) {
                    tag_ = Tag::Found;
                    return;
                }
                // No line number: the search goes on after the colon.
                tag_ = Tag::Search;
                continue;
        }
    }
}

bool DumpLineScan::whole_assertion() const {
    if (!long_) return is_whole_assertion_line(text_);
    // The head holds the tag and the '@'; the file runs to the line's first
    // colon, then only digits and blanks follow.
    size_t lead = 0;
    while (lead < text_.size() && is_blank(text_[lead])) ++lead;
    const std::optional<size_t> file = assertion_file_start(std::string_view(text_).substr(lead));
    if (!file) return false;
    const uint64_t file_start = lead + *file;  // as a position of the line
    return first_colon_ != 0 && first_colon_ - 1 > file_start && after_colon_ != AfterColon::None &&
           !other_after_colon_;
}

std::optional<std::pair<Register, uint32_t>> DumpLineScan::first_register() const {
    if (!first_reg_ || !first_fits_) return std::nullopt;
    return std::make_pair(*first_reg_, first_value_);
}

}  // namespace elfscope
