#include "dump_layouts.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "dump_builder.h"
#include "test_support.h"

namespace elfscope_test {

std::string record_line(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::vector<uint8_t> b = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    b.push_back(static_cast<uint8_t>(-sum));
    std::string text(1 + 2 * b.size(), ':');
    for (size_t i = 0; i < b.size(); ++i) {
        text[1 + 2 * i] = kDigits[b[i] >> 4];
        text[2 + 2 * i] = kDigits[b[i] & 15];
    }
    return text;
}

namespace {

using Bytes = std::vector<uint8_t>;

// A dump as the firmware printed it: the lines before its records, and its
// data records at their addresses.
struct PrintedDump {
    std::vector<std::string> head;
    std::vector<std::pair<uint32_t, Bytes>> records;
};

PrintedDump printed_dump(const std::string& text) {
    PrintedDump d;
    uint32_t base = 0;
    bool in_records = false;
    for (const std::string& line : capture_lines(text)) {
        Bytes b = sound_record(line);
        if (b.empty()) {
            if (!in_records) d.head.push_back(line);
            continue;
        }
        in_records = true;
        if (b[3] == 0x04) base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16;
        if (b[3] == 0x00) d.records.emplace_back(base + (b[1] << 8 | b[2]), Bytes(b.begin() + 4, b.end() - 1));
    }
    return d;
}

bool all_zero(const Bytes& data) {
    for (uint8_t b : data)
        if (b != 0) return false;
    return true;
}

// Writes the records of a layout, each page named by an extended address
// record before its first record.
class Writer {
public:
    explicit Writer(std::vector<std::string> head) : lines_(std::move(head)) {}
    void Ext(uint16_t page) {
        lines_.push_back(record_line(0x04, 0, {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page)}));
        page_ = page;
    }
    void Data(uint32_t address, const Bytes& data) {
        if (page_ != static_cast<int64_t>(address >> 16)) Ext(static_cast<uint16_t>(address >> 16));
        Raw(static_cast<uint16_t>(address), data);
    }
    // A data record at the offset, whatever page is in force.
    void Raw(uint16_t offset, const Bytes& data) { lines_.push_back(record_line(0x00, offset, data)); }
    void Record(uint8_t type, const Bytes& data) {
        lines_.push_back(record_line(type, 0, data));
        if (type == 0x02) page_ = -1;
    }
    std::vector<std::string> End() {
        lines_.push_back(record_line(0x01, 0, {}));
        return lines_;
    }
    // The lines so far, with no end record.
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    int64_t page_ = -1;
};

// The records of the dump, each moved by the map (none: left out).
std::vector<std::string> moved(const PrintedDump& d, bool zero_records,
                               const std::function<std::optional<uint32_t>(uint32_t)>& place) {
    Writer w(d.head);
    for (const auto& [address, data] : d.records) {
        if (!zero_records && all_zero(data)) continue;
        if (std::optional<uint32_t> to = place(address)) w.Data(*to, data);
    }
    return w.End();
}

std::string hex8(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

Layout layout_of(std::string name, std::string series, std::vector<std::string> lines) {
    Layout l;
    l.name = std::move(name);
    l.series = std::move(series);
    l.lines = std::move(lines);
    return l;
}

// Where page 0x2000 ends in the layouts of two pages that go on from it.
constexpr uint32_t kPageEnd = 0x36C0;
// A page outside every region of both families.
constexpr uint32_t kOutsidePage = 0x08000000;

// The dump's records of page 0x2000 below kPageEnd, and those from kPageEnd
// on moved into the second page, to go on at kPageEnd + delta there (as many
// as the page has room for).
struct PagePair {
    std::vector<std::pair<uint32_t, Bytes>> first, second;
};
PagePair page_pair(const PrintedDump& d, bool zero_records, uint32_t second_page, uint32_t room, int delta) {
    PagePair p;
    std::optional<uint32_t> from;
    for (const auto& [address, data] : d.records) {
        if (!zero_records && all_zero(data)) continue;
        const uint32_t offset = address & 0xFFFF;
        if (offset < kPageEnd) {
            p.first.emplace_back(address, data);
            continue;
        }
        if (!from) from = offset;
        const int64_t to = int64_t{kPageEnd} + delta + (offset - *from);
        if (to + static_cast<int64_t>(data.size()) > room) break;
        p.second.emplace_back(second_page + static_cast<uint32_t>(to), data);
    }
    return p;
}

// The layouts of a QEMU firmware dump of the family; the second page of a
// split lies in the first region above 0x20010000 where the family has one
// (Birch), else in the second region (Alder).
void firmware_layouts(std::vector<Layout>& out, const std::string& name, const std::string& series,
                      const std::string& text) {
    const PrintedDump d = printed_dump(text);
    const bool birch = series.find("birch") != std::string::npos;
    const uint32_t second_region = birch ? 0x40120000 : 0x400A0000;
    auto add = [&](const std::string& layout, std::vector<std::string> lines) {
        out.push_back(layout_of(name + " " + layout, series, std::move(lines)));
    };
    auto same = [](uint32_t a) { return std::optional<uint32_t>(a); };
    add("dense", moved(d, true, same));
    if (birch) {
        out.push_back(out.back());
        out.back().name = name + " dense CR LF";
        out.back().end = "\r\n";
    }
    add("sparse", moved(d, false, same));
    // Page 0x2000 ends below 0x3700, the next page goes on at 0x3800.
    auto split = [&](uint32_t a) -> std::optional<uint32_t> {
        uint32_t offset = a & 0xFFFF;
        if (offset < 0x3700) return a;
        if (offset < 0x3800) return std::nullopt;
        if (birch && offset < 0x4000) return 0x20010000 + offset;
        return second_region + offset;
    };
    add("split dense", moved(d, true, split));
    add("split sparse", moved(d, false, split));
    {
        // A page named with no record, then the next page's records from offset 0.
        Writer w(d.head);
        bool named = false;
        for (const auto& [address, data] : d.records) {
            if (all_zero(data)) continue;
            uint32_t offset = address & 0xFFFF;
            if (offset < 0x4000) {
                w.Data(address, data);
                continue;
            }
            if (!named) w.Ext(0x2001);
            named = true;
            w.Data(second_region + offset - 0x4000, data);
        }
        add("page0 sparse", w.End());
    }
    {
        // Extended addresses followed by no record: one in the middle, one before the end.
        Writer w(d.head);
        bool dangled = false;
        for (const auto& [address, data] : d.records) {
            if (all_zero(data)) continue;
            if (!dangled && (address & 0xFFFF) >= 0x4000) {
                w.Ext(static_cast<uint16_t>(second_region >> 16));
                dangled = true;
            }
            w.Data(address, data);
        }
        w.Ext(birch ? 0x2001 : static_cast<uint16_t>(second_region >> 16));
        add("dangling sparse", w.End());
    }
    {
        // A segment address in the middle: the four records after it are of
        // unknown place until the next extended address.
        Writer w(d.head);
        int after_segment = -1;
        for (const auto& [address, data] : d.records) {
            if (after_segment < 0 && (address & 0xFFFF) >= 0x4000) {
                w.Record(0x02, {0x10, 0x00});
                after_segment = 0;
            }
            if (after_segment >= 0 && after_segment < 4) {
                w.Raw(static_cast<uint16_t>(address), data);
                if (++after_segment == 4) w.Ext(static_cast<uint16_t>(address >> 16));
                continue;
            }
            w.Data(address, data);
        }
        add("type02 dense", w.End());
    }
    {
        // Start addresses (03 and 05), which place nothing.
        Writer w(d.head);
        bool started = false;
        for (const auto& [address, data] : d.records) {
            if (all_zero(data)) continue;
            w.Data(address, data);
            if (!started) w.Record(0x03, {0x00, 0x00, 0x38, 0x00});
            started = true;
        }
        w.Record(0x05, {0x00, 0x00, 0x01, 0x4D});
        add("type03/05 sparse", w.End());
    }
    // Two pages whose records go on where the first page's ended (at
    // kPageEnd), or above or below that offset; and the same pages with a
    // page outside every region between them.
    const uint32_t second_page = birch ? 0x20010000 : second_region;
    const uint32_t second_room = birch ? 0x4000 : 0x10000;
    for (auto [what, zero_records, delta] :
         {std::tuple{"adjoin dense", true, 0}, std::tuple{"adjoin sparse", false, 0},
          std::tuple{"above sparse", false, 0x10}, std::tuple{"below sparse", false, -0x40}}) {
        const PagePair p = page_pair(d, zero_records, second_page, second_room, delta);
        Writer w(d.head);
        for (const auto& [address, data] : p.first) w.Data(address, data);
        for (const auto& [address, data] : p.second) w.Data(address, data);
        add(what, w.End());
    }
    for (bool zero_records : {true, false}) {
        // The records from kPageEnd to kPageEnd + 0x100 in a page outside
        // every region, then page 0x2000 again where they ended.
        Writer w(d.head);
        for (const auto& [address, data] : d.records) {
            if (!zero_records && all_zero(data)) continue;
            const uint32_t offset = address & 0xFFFF;
            w.Data(offset >= kPageEnd && offset < kPageEnd + 0x100 ? kOutsidePage + offset : address, data);
        }
        add(zero_records ? "outside dense" : "outside sparse", w.End());
    }
    {
        // An extended address as the last line: no end record.
        Writer w(d.head);
        for (const auto& [address, data] : d.records)
            if (!all_zero(data)) w.Data(address, data);
        w.Ext(static_cast<uint16_t>(second_page >> 16));
        add("ends with 04 sparse", w.Lines());
    }
    {
        // Console text after the end record.
        std::vector<std::string> lines = moved(d, false, same);
        lines.insert(lines.end(), {"reset", ":)", "OK", "deadbeef", ":12:30 tick", "E000ED28: 00000400", ""});
        add("console after end sparse", lines);
    }
    {
        // Two dump files: the second names its page; or the first names the
        // second's page last, after its records, and the second goes on there.
        const PagePair p = page_pair(d, false, second_page, second_room, 0);
        for (bool carried : {false, true}) {
            Writer first(d.head), second({});
            for (const auto& [address, data] : p.first) first.Data(address, data);
            if (carried) first.Ext(static_cast<uint16_t>(second_page >> 16));
            for (const auto& [address, data] : p.second) {
                if (carried)
                    second.Raw(static_cast<uint16_t>(address), data);
                else
                    second.Data(address, data);
            }
            std::vector<std::string> lines = first.End();
            const size_t second_start = lines.size();
            for (const std::string& line : second.End()) lines.push_back(line);
            add(carried ? "two files carried sparse" : "two files sparse", lines);
            out.back().file_starts = {0, second_start};
        }
        // The first file names the second's page after its end record (a
        // capture begun and cut off there), the second goes on there.
        Writer first(d.head), second({});
        for (const auto& [address, data] : p.first) first.Data(address, data);
        std::vector<std::string> lines = first.End();
        lines.push_back(
            record_line(0x04, 0, {static_cast<uint8_t>(second_page >> 24), static_cast<uint8_t>(second_page >> 16)}));
        const size_t second_start = lines.size();
        for (const auto& [address, data] : p.second) second.Raw(static_cast<uint16_t>(address), data);
        for (const std::string& line : second.End()) lines.push_back(line);
        add("two files carried after end sparse", lines);
        out.back().file_starts = {0, second_start};
    }
    {
        // Two dump files of the same memory, the second ending below what
        // the first gave: it names page 0x2000 again and holds its records
        // below 0x1000.
        Writer first(d.head), second({});
        for (const auto& [address, data] : d.records) {
            if (all_zero(data)) continue;
            first.Data(address, data);
            if (address >> 16 == 0x2000 && (address & 0xFFFF) + data.size() <= 0x1000) second.Data(address, data);
        }
        std::vector<std::string> lines = first.End();
        const size_t second_start = lines.size();
        for (const std::string& line : second.End()) lines.push_back(line);
        add("two files below sparse", lines);
        out.back().file_starts = {0, second_start};
    }
    {
        // A second register block: PC and MSP differ, PSP and CTL agree.
        PrintedDump twice = d;
        std::vector<std::string> block = {"trace dump"};
        for (const std::string& line : d.head) {
            if (line.rfind("PC: ", 0) == 0)
                block.push_back("PC: " + hex8(std::stoul(line.substr(4), nullptr, 16) + 0x40));
            if (line.rfind("MSP: ", 0) == 0)
                block.push_back("MSP: " + hex8(std::stoul(line.substr(5), nullptr, 16) - 0x20));
            if (line.rfind("PSP: ", 0) == 0 || line.rfind("CTL: ", 0) == 0) block.push_back(line);
        }
        twice.head.insert(twice.head.end(), block.begin(), block.end());
        add("two blocks sparse", moved(twice, false, same));
    }
}

}  // namespace

std::string dump_of_two_regions() {
    DumpBuilder d;
    d.line("PC: 00001234").line("MSP: 20000F00");
    auto pattern = [&](uint32_t begin, uint32_t end) {
        for (uint32_t at = begin; at < end; ++at) d.u8(at, static_cast<uint8_t>(at * 7 + (at >> 8) + 1));
    };
    pattern(0x20000000, 0x20000400);
    pattern(0x2000FF80, 0x20010080);  // across a change of the extended address
    pattern(0x40120000, 0x40120200);
    return d.Text();
}

std::vector<Layout> damage_layouts() {
    std::vector<Layout> out;
    for (const char* series : {"birche", "aldere"})
        firmware_layouts(out, series, series, read_file(fixture(std::string("firmware/") + series + "/dump.txt")));
    for (const char* variant : {"msp_basic", "psp_basic", "msp_extended", "psp_extended"}) {
        const PrintedDump d = printed_dump(read_file(fixture(std::string("firmware/callstack_") + variant + ".txt")));
        auto same = [](uint32_t a) { return std::optional<uint32_t>(a); };
        // Dense, these dumps are nearly all zero records: two of them will do.
        if (std::string(variant) == "msp_basic" || std::string(variant) == "psp_extended")
            out.push_back(layout_of(std::string("callstack ") + variant + " dense", "birche", moved(d, true, same)));
        out.push_back(layout_of(std::string("callstack ") + variant + " sparse", "birche", moved(d, false, same)));
    }
    out.push_back(layout_of("two regions dense", "birche", capture_lines(dump_of_two_regions())));
    return out;
}

size_t line_of(const Layout& layout, const std::string& prefix) {
    for (size_t i = 0; i < layout.lines.size(); ++i)
        if (layout.lines[i].rfind(prefix, 0) == 0) return i;
    throw std::runtime_error("no line " + prefix + " in " + layout.name);
}

}  // namespace elfscope_test
