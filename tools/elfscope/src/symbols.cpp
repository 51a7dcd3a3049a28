// Symbol table, platform markers and the compact bundle format.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <unistd.h>

#include "child_process.h"
#include "function_db.h"
#include "log.h"
#include "name_key.h"
#include "text_util.h"

namespace elfscope {

namespace {

// Reads an unsigned hex field that must start with a digit (symbol addresses and sizes).
uint32_t hex_field(const std::string& text) {
    // The first character must be a hex digit, so a field that begins with '$' throws here even
    // though the patterns that capture these fields accept '$'. Such a line makes
    // parse_symbol_line throw instead of returning nullptr.
    if (text.empty() || !is_hex(text[0])) throw std::invalid_argument("stoul: no conversion: " + text);
    return read_hex_u32(text);
}

}  // namespace

std::unique_ptr<VarInfo> parse_symbol_line(std::string_view line) {
    // The first pattern reads "ADDRESS FLAG O RW_IRAM... SIZE NAME". The second allows one extra
    // token before the name, such as the ".hidden" that write_variable_line emits, so lines
    // written by WriteToolFormat parse again.
    static const std::regex plain(R"((^[0-9a-fA-F$]+)\s+.\s+O\s+RW_IRAM\w+\s+([0-9a-fA-F$]+)\s+(\S+)$)");
    static const std::regex tagged(R"((^[0-9a-fA-F$]+)\s+.\s+O\s+RW_IRAM\w+\s+([0-9a-fA-F$]+)\s+.\w+\s+(\S+)$)");
    std::string text(strip_line_end(line));
    // Cheap test first: only objects of the RW_IRAM sections are wanted.
    if (text.find("RW_IRAM") == std::string::npos) return nullptr;
    std::smatch m;
    // A line that carries the extra token fails the first pattern, because that pattern ends with
    // a single token after the size, and then falls through to the second pattern.
    if (!std::regex_search(text, m, plain) && !std::regex_search(text, m, tagged)) return nullptr;
    auto v = std::make_unique<VarInfo>();
    v->address = hex_field(m[1]);
    v->size = hex_field(m[2]);
    v->name = m[3];
    return v;
}

void FunctionDb::LoadSymbols(std::string_view text) {
    for_each_line(text, kMaxLineChars, [&](std::string_view line) {
        // Each line that yields a variable is appended. Other lines are skipped.
        if (auto v = parse_symbol_line(line)) variables_.push_back(std::move(v));
    });
    // The sort covers every entry in variables_, including any added earlier by ParseHashLine.
    // Because it is stable, variables at the same address keep the order they were read in.
    std::stable_sort(variables_.begin(), variables_.end(),
                     [](const auto& a, const auto& b) { return a->address < b->address; });
}

// Trace of "08001235 g     F .text\t00000010 main": eight hex digits give i = 8, the flags are "g
// F", the section is ".text", the size is 0x10 and the name is "main". The address becomes
// 0x08001234 with function set.
std::optional<SymbolKind> parse_symbol_kind(std::string_view line) {
    // "ADDRESS FLAGS7 SECTION<TAB>SIZE [.hidden ]NAME": flag 6 is 'd' for
    // section symbols, flag 7 'F' for functions, 'f' for files, 'O' for objects.
    line = strip_line_end(line);
    size_t i = 0;
    while (i < line.size() && is_hex(line[i])) ++i;
    // There must be at least one address digit, then exactly seven flag characters between two
    // spaces. The section then starts at i + 9.
    if (i == 0 || i + 9 > line.size() || line[i] != ' ' || line[i + 8] != ' ') return std::nullopt;
    std::string_view flags = line.substr(i + 1, 7);
    size_t tab = line.find('\t', i + 9);
    if (tab == std::string_view::npos) return std::nullopt;
    std::string_view section = line.substr(i + 9, tab - (i + 9));
    size_t name_at = line.find(' ', tab);
    if (name_at == std::string_view::npos) return std::nullopt;
    // The size is the text between the tab and the first space after it.
    const uint32_t size = read_hex_u32(line.substr(tab + 1, name_at - tab - 1));
    std::string_view name = line.substr(name_at + 1);
    // Each visibility prefix is checked once, in this order, and removed if present.
    for (std::string_view visibility : {".hidden ", ".protected ", ".internal "})
        if (name.substr(0, visibility.size()) == visibility) name.remove_prefix(visibility.size());
    // Lines rejected here: flag 6 is 'd', flag 7 is 'f', the section is *UND*, the name is empty,
    // or the name starts with '$'.
    if (flags[5] == 'd' || flags[6] == 'f' || section == "*UND*" || name.empty() || name[0] == '$') return std::nullopt;
    // Bit 0 of the address is cleared, so 0x08001235 and 0x08001234 name the same start.
    return SymbolKind{read_hex_u32(line.substr(0, i)) & ~1u,
                      size,
                      std::string(name),
                      flags[6] == 'F',
                      flags[6] == 'O',
                      std::string(section)};
}

std::optional<std::string> parse_code_section(std::string_view line) {
    // "  IDX NAME SIZE VMA LMA FILE-OFFSET ALIGN FLAGS, ..."
    line = strip_line_end(line);
    auto word = [&](size_t& i) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        return line.substr(start, i - start);
    };
    size_t i = 0;
    std::string_view index = word(i);
    // The index must be digits only, which skips column-title lines and symbol lines.
    if (index.empty() || index.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::string_view name = word(i);
    // Five more words must follow the name: size, VMA, LMA, file offset and alignment.
    for (int field = 0; field < 5; ++field)
        if (word(i).empty()) return std::nullopt;
    // Each comma-separated flag is compared after trimming spaces. A section counts as code only
    // if one flag is exactly "CODE".
    for (const std::string& flag : split(line.substr(i), ',')) {
        size_t first = flag.find_first_not_of(' ');
        if (first != std::string::npos && flag.substr(first, flag.find_last_not_of(' ') + 1 - first) == "CODE")
            return std::string(name);
    }
    return std::nullopt;
}

size_t FunctionDb::NoteSymbolKinds(std::string_view symbol_table) {
    std::map<uint32_t, uint64_t> function_ends;  // start -> end of the largest function there
    std::set<std::string> code_sections;
    bool in_table = false;  // the section headers come before the table
    size_t code_symbols = 0;
    std::vector<SymbolKind> others;
    // Lines are tried as section headers until the "SYMBOL TABLE:" line appears. That line and
    // every later line are read only as symbols.
    for_each_line(symbol_table, 0, [&](std::string_view line) {
        if (!in_table) {
            in_table = strip_line_end(line) == "SYMBOL TABLE:";
            if (auto section = parse_code_section(line)) {
                code_sections.insert(std::move(*section));
                return;
            }
        }
        if (auto sym = parse_symbol_kind(line)) {
            // Functions and labels in code sections are counted. Data objects are not counted.
            if (!sym->object && code_sections.count(sym->section) != 0) ++code_symbols;
            if (sym->function) {
                function_symbols_.insert(sym->address);
                uint64_t& end = function_ends[sym->address];
                // operator[] starts a new entry at 0. When several functions share one start, the
                // largest end is kept.
                end = std::max(end, uint64_t(sym->address) + sym->size);
            } else {
                others.push_back(std::move(*sym));
            }
        }
    });
    // Only a label or data object inside a function's range belongs to that
    // function; one outside every function (untyped hand-written code, say)
    // keeps its own header.
    for (SymbolKind& sym : others) {
        // Only the nearest function start at or below the symbol is tested. Example: a function at
        // 0x100 of size 0x20 ends at 0x120, so a label at 0x110 belongs to it and a label at 0x120
        // does not.
        auto it = function_ends.upper_bound(sym.address);
        if (it != function_ends.begin() && std::prev(it)->second > sym.address)
            labels_and_data_.emplace(std::move(sym.name), sym.address);
    }
    return code_symbols;
}

bool FunctionDb::IsLabelOrData(const std::string& name) const {
    // Entries are ordered by name and then address, so a lookup at address 0 lands on the first
    // entry with this name, if there is one.
    auto it = labels_and_data_.lower_bound({name, 0});
    return it != labels_and_data_.end() && it->first == name;
}

bool FunctionDb::IsLabelOrData(const std::string& name, uint32_t address) const {
    // Where a function starts too, the disassembler's header stands for the function.
    return labels_and_data_.count({name, address}) != 0 && function_symbols_.count(address) == 0;
}

// Trace of "8000: 0201 0403": the tokens are joined in reverse as "04030201", split into 04 03 02
// 01, then reversed to 01 02 03 04. Single-byte tokens keep their order. An odd trailing nibble is
// dropped, and the scan stops at the first token that is not hex.
std::vector<uint8_t> parse_data_bytes(std::string_view line) {
    std::vector<uint8_t> bytes;
    size_t i = line.find(':');
    if (i == std::string_view::npos) return bytes;
    ++i;
    std::vector<std::string_view> tokens;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A line end inside the view ends the scan just as the end of the view does.
        if (i >= line.size() || line[i] == '\n' || line[i] == '\r') break;
        size_t start = i;
        while (i < line.size() && is_hex(line[i])) ++i;
        if (i == start) break;
        tokens.push_back(line.substr(start, i - start));
    }
    std::string joined;
    for (size_t k = tokens.size(); k-- > 0;) joined.append(tokens[k]);
    for (size_t k = 0; k + 1 < joined.size(); k += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(joined.substr(k, 2), nullptr, 16)));
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

bool FunctionDb::parse_version_line(std::string_view line) {
    std::vector<uint8_t> b = parse_data_bytes(line);
    if (b.size() != 4) {
        LOG_ERR("unexpected version line: %s", std::string(line).c_str());
        return false;
    }
    // The first two bytes form a little-endian major. For example, bytes 01 00 02 03 give major 1,
    // minor 2, patch 3.
    platform_version.major = static_cast<uint16_t>(b[0] | (b[1] << 8));
    platform_version.minor = b[2];
    platform_version.patch = b[3];
    return true;
}

bool FunctionDb::parse_app_load_line(std::string_view line) {
    std::vector<uint8_t> b = parse_data_bytes(line);
    if (b.size() != 4) {
        LOG_ERR("unexpected app load line: %s", std::string(line).c_str());
        return false;
    }
    // The four bytes form a little-endian address.
    app_load_address = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

void FunctionDb::ScanMarkerLine(std::string_view line) {
    // State 1 waits for the version data line and state 2 for the load-address data line. The
    // state is kept, with an error logged, until a line parses.
    if (marker_state_ == 1) {
        if (parse_version_line(line)) marker_state_ = 0;
        return;
    }
    if (marker_state_ == 2) {
        if (parse_app_load_line(line)) {
            skip_until_app_load_ = false;
            marker_state_ = 0;
        }
        return;
    }
    // The first line scanned names the image. For "C:\out\App.v2.elf:" this takes the text before
    // the last colon, keeps the part after the last slash or backslash, cuts it at the first dot
    // and lowercases it, giving "app".
    if (image_name.empty()) {
        size_t colon = line.rfind(':');
        if (colon == std::string_view::npos) return;
        std::string_view path = line.substr(0, colon);
        size_t slash = path.find_last_of("/\\");
        if (slash != std::string_view::npos) path = path.substr(slash + 1);
        path = path.substr(0, path.find('.'));
        image_name = to_lower(path);
        return;
    }
    static const std::regex version_marker(R"((^[0-9a-fA-F$]+)\s+<__PLATFORM_VER>:)");
    static const std::regex load_marker(R"((^[0-9a-fA-F$]+)\s+<__APP_LOAD_ADD>:)");
    // The markers are looked for in order. A load-address marker seen before the version is known
    // is ignored. The substring test spares the regex on most lines.
    if (platform_version.IsZero()) {
        if (line.find("<__PLATFORM_VER>:") != std::string_view::npos) {
            std::string text(line);
            if (std::regex_search(text, version_marker)) marker_state_ = 1;
        }
    } else if (app_load_address == 0) {
        if (line.find("<__APP_LOAD_ADD>:") != std::string_view::npos) {
            std::string text(line);
            if (std::regex_search(text, load_marker)) marker_state_ = 2;
        }
    }
}

void FunctionDb::ParseHashLine(std::string_view line) {
    // rfind(prefix, 0) == 0 tests whether the line starts with the prefix. These lines are the
    // ones WriteToolFormat produces.
    if (line.rfind("# __PLATFORM_VER:", 0) == 0) {
        parse_version_line(line);
    } else if (line.rfind("# __APP_LOAD_ADD:", 0) == 0) {
        if (parse_app_load_line(line)) skip_until_app_load_ = false;
    } else if (line.rfind("#V ", 0) == 0) {
        // The variable is appended without sorting, unlike in LoadSymbols.
        if (auto v = parse_symbol_line(line.substr(3))) variables_.push_back(std::move(v));
    }
}

bool FuncInfo::ParseToolLine(uint32_t offset, int size, std::string_view text) {
    // The caller passes the text starting at "tool". The function returns false only when that
    // prefix is missing, and an unknown kind still returns true.
    if (text.rfind("tool ", 0) != 0) return false;
    std::vector<std::string> w = split(text, ' ');
    if (w.size() < 2) return false;
    // Words are counted from 1. A word beyond the end reads as an empty string.
    auto word = [&](size_t n) -> std::string { return n <= w.size() ? w[n - 1] : std::string(); };
    if (w[1] == "info") {
        lr_offset = read_dec_int64(word(3));
        pc_offset = read_dec_int64(word(4));
        frame_size = read_dec_int64(word(5));
        has_unknown_call = read_dec_int32(word(6)) != 0;
    } else if (w[1] == "call") {
        CallSite cs;
        cs.target_address = static_cast<uint32_t>(read_dec_int32(word(3)));
        cs.target_name = word(5);
        cs.depth = read_dec_int64(word(4));
        cs.offset = offset;
        cs.size = size;
        call_sites.push_back(std::move(cs));
    }
    return true;
}

void FunctionDb::HashNames() {
    for (const auto& f : functions_)
        if (platform_api_names().count(f->name) == 0) f->name = name_key(f->name);
    for (const auto& v : variables_) v->name = name_key(v->name);
}

void write_hex_bytes(FILE* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) std::fprintf(out, " %02x", bytes[i]);
}

void write_variable_line(FILE* out, const VarInfo& v) {
    // The line has the shape that parse_symbol_line's second pattern reads once "#V " is stripped.
    std::fprintf(out, "#V %08x g O RW_IRAM1 %08x .hidden %s\n", v.address, v.size, v.name.c_str());
}

void write_tool_function(FILE* out, const FuncInfo& f) {
    std::fprintf(out, "%08x <%s>:\n", f.address, f.name.c_str());
    std::fprintf(out, "%8x: 0000 tool info %lld %lld %lld %d \n", f.address, static_cast<long long>(f.lr_offset),
                 static_cast<long long>(f.pc_offset), static_cast<long long>(f.frame_size), f.has_unknown_call ? 1 : 0);
    for (const CallSite& cs : f.call_sites) {
        // Call sites without a resolved callee are dropped. The callee's address and name are
        // written, not the parsed target fields.
        if (cs.callee == nullptr) continue;
        // The call line's address is the function start plus the site's offset. One or two "0000"
        // words stand for a site of size 2 or 4.
        std::fprintf(out, "%8x: %stool call %u %lld %s\n", f.address + cs.offset, cs.size == 4 ? "0000 0000 " : "0000 ",
                     cs.callee->address, static_cast<long long>(cs.depth), cs.callee->name.c_str());
    }
}

bool FunctionDb::WriteToolFormat(const std::string& path) const {
    // Written beside the target and renamed into place, so a failure leaves no half file.
    std::string temp = path + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) {
        LOG_ERR("cannot create %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // The marker lines are written only when a version is known. The load address is then written
    // even if it is zero.
    if (!platform_version.IsZero()) {
        // The major is written low byte first, matching parse_version_line. For example, major
        // 0x0102 is written as " 02 01".
        uint8_t ver[4] = {static_cast<uint8_t>(platform_version.major & 0xff),
                          static_cast<uint8_t>(platform_version.major >> 8), platform_version.minor,
                          platform_version.patch};
        std::fputs("# __PLATFORM_VER: ", out);
        write_hex_bytes(out, ver, 4);
        std::fputs("\n# __APP_LOAD_ADD: ", out);
        uint8_t load[4] = {static_cast<uint8_t>(app_load_address), static_cast<uint8_t>(app_load_address >> 8),
                           static_cast<uint8_t>(app_load_address >> 16), static_cast<uint8_t>(app_load_address >> 24)};
        write_hex_bytes(out, load, 4);
        std::fputs("\n", out);
    }
    for (const auto& v : variables_) write_variable_line(out, *v);
    std::fputs("\n", out);
    for (const auto& f : functions_) {
        write_tool_function(out, *f);
        std::fputs("\n", out);
    }
    // A stream error and a failed close both count as failure. The partial file is then removed
    // and the target is left untouched.
    bool ok = std::ferror(out) == 0;
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        LOG_ERR("cannot write %s: %s", path.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace elfscope
