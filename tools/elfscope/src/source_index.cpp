#include "source_index.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "log.h"
#include "text_util.h"

namespace elfscope {

namespace {

// "  1f4:\tf7ff fff1 \tbl ..." : the address of an instruction or data line
// and its size, two hex digits a byte.
bool instruction_address(std::string_view line, uint32_t* address, uint32_t* size) {
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    size_t start = i;
    while (i < line.size() && is_hex(line[i])) ++i;
    if (i == start || i + 1 >= line.size() || line[i] != ':' || line[i + 1] != '\t') return false;
    *address = read_hex_u32(line.substr(start, i - start));
    uint32_t digits = 0;
    for (i += 2; i < line.size() && (is_hex(line[i]) || line[i] == ' '); ++i) digits += line[i] != ' ';
    *size = digits / 2;
    return true;
}

// True when the text ends with ':' and decimal digits.
bool ends_with_line_number(std::string_view text) {
    size_t i = text.size();
    while (i > 0 && is_digit(text[i - 1])) --i;
    return i < text.size() && i > 0 && text[i - 1] == ':';
}

}  // namespace

// The disassembler, if still running, is ended with its member: its text is no longer wanted.
SourceIndex::~SourceIndex() {
    if (output_ != nullptr) std::fclose(output_);
}

void SourceIndex::Prefetch(const std::string& app_path) {
    if (ready_ || disassembler_.running() || app_path.empty()) return;
    path_ = app_path;
    // The text goes to an unlinked temporary file, so the disassembler never
    // waits for a reader while the database is being loaded.
    output_ = std::tmpfile();
    if (output_ == nullptr) {
        LOG_ERR("cannot create a temporary file: %s", std::strerror(errno));
        return;
    }
    // A disassembler that cannot start is reported by the application's load,
    // which runs it too and always follows.
    disassembler_.Start({"arm-none-eabi-objdump", "-d", "-l", "-w", "--", app_path}, ChildProcess::Stderr::Merge,
                        std::string(), fileno(output_));
}

void SourceIndex::Finish() {
    ready_ = true;
    // The disassembler writes into the file while it runs: one that does not
    // end, or writes past the bound, is ended before it fills the disk.
    auto file_size = [&] {
        struct stat st;
        return output_ != nullptr && fstat(fileno(output_), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    };
    while (disassembler_.running() && !disassembler_.Ended() && file_size() <= max_bytes_)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (file_size() > max_bytes_) {
        disassembler_.Stop();
        report_disassembler_flood(path_, max_bytes_);
        std::fclose(output_);
        output_ = nullptr;
        return;
    }
    if (disassembler_.running() && !disassembler_.Finish())
        LOG_ERR("`arm-none-eabi-objdump` failed (%s)", path_.c_str());
    if (output_ != nullptr) {
        std::rewind(output_);
        if (!Parse(output_)) {
            report_disassembler_flood(path_, LoadBound::InstructionLines);
            locations_.clear();
            texts_.clear();
        }
        std::fclose(output_);
        output_ = nullptr;
    }
}

bool SourceIndex::Parse(FILE* text) {
    // The disassembler prints a location line when the line number changes and
    // after every function-name line; it applies to the instructions below it.
    // A location with a discriminator does not read as a location at all.
    // Texts are kept once, when an instruction first uses them; 0 is none.
    texts_.assign(1, std::string());
    std::string current;
    bool current_kept = true;
    auto set_current = [&](std::string text) {
        current = std::move(text);
        current_kept = current.empty();
    };
    LineReader reader(text, kMaxLineChars);
    std::string piece;
    while (reader.Next(piece)) {
        std::string_view line = strip_line_end(piece);
        uint32_t address, size;
        if (instruction_address(line, &address, &size)) {
            if (!current_kept) {
                texts_.push_back(current);
                current_kept = true;
            }
            uint32_t index = current.empty() ? 0 : static_cast<uint32_t>(texts_.size() - 1);
            locations_.emplace(address, Location{index, size});
            if (locations_.size() > kMaxInstructionLines) return false;
        } else if (line.size() > 3 && line.substr(line.size() - 3) == "():") {
            set_current(std::string());
        } else if (ends_with_line_number(line)) {
            set_current(cut_sdk_path(piece));
        } else if (line.size() > 1 && line.back() == ')' && line.find(" (discriminator ") != std::string_view::npos) {
            set_current(std::string());
        }
    }
    return true;
}

std::string SourceIndex::At(uint32_t address) {
    if (!ready_) {
        if (!disassembler_.running() && output_ == nullptr) Prefetch(db_.app_path);
        Finish();
    }
    // An address inside an instruction (a PC read by the code itself, say)
    // belongs to that instruction, as the disassembler's line table has it.
    auto it = locations_.upper_bound(address);
    if (it == locations_.begin()) return std::string();
    --it;
    uint32_t into = address - it->first;
    return into == 0 || into < it->second.size ? texts_[it->second.text] : std::string();
}

}  // namespace elfscope
