/*
 * Keeps the memory image: the fixed regions of a chip series, each with per-byte data, written
 * marks and the line that lost each byte, and turns the Intel HEX records of the dump files into
 * placed, lost, unplaced or cut-off bytes. Each file is read between BeginDumpFile and
 * EndDumpFile, and its sound records arrive through LoadRecord. Damaged lines are noted by Damaged
 * or HoldText and judged by JudgeDamage at the next sound record or at the file's end, which
 * either loses the place or drops the gap GapBefore finds. The interval sets lost_, cut_off_ and
 * capture_written_ are kept by add_range, remove_range and ranges_in. Checks read through Read,
 * which classifies the unknown bytes met and tells the audits.
 */
#include "mem.h"

#include <algorithm>
#include <cstring>

#include "dump_file.h"
#include "log.h"
#include "read_audit.h"

namespace elfscope {

namespace {

// "bad hex line" messages a dump file shows before it only counts them.
constexpr uint64_t kBadLinesTold = 300;

}  // namespace

// The offset is taken in 64 bits and the length is compared with what remains, so nothing wraps.
// Region 0x20000000 of size 0x10000 at 0x2000FFFC: offset 0xFFFC, so length 4 fits and length 5
// does not; length 0 at offset 0x10000 still counts as inside.
bool MemRegion::Contains(uint32_t address, uint64_t length) const {
    if (address < base) return false;
    uint64_t offset = address - base;
    return offset <= size && length <= size - offset;
}

// A function-local static, built on first use and shared by every caller for the whole process.
Mem& mem() {
    static Mem image;
    return image;
}

// Regions go too, so AddRegion or SetupFamilyRegions must run again before any write or read finds
// memory.
void Mem::Reset() {
    regions_.clear();
    extended_base_ = 0;
    place_known_ = true;
    bytes_written_ = 0;
    restricted_ = false;
    lost_.clear();
    unplaced_records_ = 0;
    unplaced_reason_.clear();
    file_names_.clear();
    file_ = 1;
    line_ = 0;
    unplaced_file_ = 0;
    cut_off_.clear();
    in_records_ = false;
    damage_ = LineRef();
    damage_count_ = 0;
    damaged_lines_ = 0;
    first_damaged_line_ = LineRef();
    bad_lines_told_ = 0;
    gap_region_ = nullptr;
    gap_from_ = 0;
    file_placed_end_.reset();
    hex_in_file_ = false;
    file_ended_ = false;
    file_base_named_ = false;
    text_before_records_ = LineRef();
    base_doubt_ = LineRef();
    base_doubt_damaged_ = false;
    capture_written_.clear();
    place_lost_by_ = LineRef();
    held_text_ = LineRef();
    held_text_count_ = 0;
    held_text_first_.clear();
    lost_reads_.clear();
    lost_reads_line_ = LineRef();
    unconfirmed_ = false;
    misfit_ = false;
    unexplained_ = false;
    read_unknown_ = false;
}

// Each region starts zero-filled and unwritten; unique_ptr keeps a region's address fixed while
// the vector grows, which gap_region_ relies on.
void Mem::AddRegion(uint32_t base, uint32_t size) { regions_.push_back(std::make_unique<MemRegion>(base, size)); }

// Matched by substring, "alder" first; a series with neither name adds no region, and every later
// write then fails.
void Mem::SetupFamilyRegions(const std::string& series) {
    if (series.find("alder") != std::string::npos) {
        AddRegion(0x20000000, 0x10000);
        AddRegion(0x400A0000, 0x10000);
    } else if (series.find("birch") != std::string::npos) {
        AddRegion(0x20000000, 0x14000);
        AddRegion(0x40120000, 0x8000);
    }
}

// The restriction is checked over the whole range in 64 bits, but the region is chosen by its
// first byte alone, so a caller must still check Contains, as Translate and Write do.
MemRegion* Mem::FindRegion(uint32_t address, uint64_t size) {
    if (restricted_) {
        bool inside = address >= restriction_base_ &&
                      static_cast<uint64_t>(address - restriction_base_) + size <= restriction_size_;
        if (!inside) {
            LOG_ERR("Mem: memory range restricted: @0x%08x, size = %llu, %08x, %u", address,
                    static_cast<unsigned long long>(size), restriction_base_, restriction_size_);
            return nullptr;
        }
    }
    for (const auto& r : regions_)
        if (r->Holds(address)) return r.get();
    return nullptr;
}

uint8_t* Mem::Translate(uint32_t address, uint64_t size) {
    MemRegion* r = FindRegion(address, size);
    if (r == nullptr || !r->Contains(address, size)) return nullptr;
    return r->data.data() + (address - r->base);
}

// Only a range whose first byte lies in no region is logged; one that starts inside a region and
// runs past its end is dropped without a message. Either way the whole range becomes lost, named
// by the current line.
bool Mem::Write(uint32_t address, const uint8_t* bytes, size_t count) {
    MemRegion* r = FindRegion(address, count);
    if (r == nullptr) LOG_ERR("Mem::Write: memory range error: @0x%08x, size = %d", address, static_cast<int>(count));
    if (r == nullptr || !r->Contains(address, count)) {
        Drop(address, static_cast<uint64_t>(address) + count, current_line());
        return false;
    }
    uint32_t offset = address - r->base;
    std::memcpy(r->data.data() + offset, bytes, count);
    std::fill_n(r->written.begin() + offset, count, true);
    r->entered = true;
    // A sound record gives these bytes, so they are neither lost nor cut off any more, and
    // MayOverwrite treats them as this capture's own.
    ForgetLost(address, static_cast<uint64_t>(address) + count);
    add_range(capture_written_, address, static_cast<uint64_t>(address) + count);
    bytes_written_ += count;
    return true;
}

// The record is count, offset high, offset low, type, then the data; the caller hands only sound
// records of the right length. A data record lands at the extended base plus the offset, for
// example 0x20000000 + 0x1230 = 0x20001230, and the sum is taken in 64 bits so it cannot wrap.
void Mem::LoadRecord(const std::vector<uint8_t>& b, std::string_view text) {
    uint8_t count = b[0], type = b[3];
    uint16_t offset = static_cast<uint16_t>(b[1] << 8 | b[2]);
    hex_in_file_ = true;
    file_ended_ = false;
    switch (type) {
        case 0x00: {
            if (count == 0) break;  // fills nothing
            uint64_t address = static_cast<uint64_t>(extended_base_) + offset;
            // The base doubt runs first: if it loses the place, JudgeDamage then counts the
            // pending damaged lines as unplaced instead of dropping a gap.
            DoubtBaseBeforeRecords();
            JudgeDamage(Next::Data, &address);
            // A record of unknown place is counted and not written; what an earlier capture put at
            // its offset in any page becomes lost.
            if (!place_known_) {
                Unplaced(1);
                MayOverwrite(offset, count);
                break;
            }
            // Only a successful write moves the gap start, so a failed record leaves the earliest
            // missing address where it was.
            if (Write(static_cast<uint32_t>(address), b.data() + 4, count)) {
                gap_region_ = RegionHolding(address);
                gap_from_ = address + count;
                file_placed_end_ = gap_from_;
            }
            break;
        }
        case 0x04: {
            // The records go on from the new base: what is missing before it
            // lies between the last record and it.
            uint64_t base = static_cast<uint64_t>(b[4] << 8 | b[5]) << 16;
            JudgeDamage(Next::Address, &base);
            extended_base_ = static_cast<uint32_t>(base);
            place_known_ = true;
            file_base_named_ = true;
            base_doubt_ = LineRef();
            gap_region_ = RegionHolding(base);
            gap_from_ = base;
            // A page the file entered before goes on after its records there.
            if (file_placed_end_ && *file_placed_end_ > base && RegionHolding(*file_placed_end_ - 1) == gap_region_)
                gap_from_ = *file_placed_end_;
            break;
        }
        case 0x02:
            JudgeDamage(Next::Segment, nullptr);
            LOG_WARN(
                "segment address record not taken: %.*s; the records after it have no known place until the "
                "next extended linear address",
                static_cast<int>(text.size()), text.data());
            // The place stays lost until the next extended address record, and the records in
            // between are only counted.
            LosePlace("after the segment address record " + LineText(current_line()), current_line());
            break;
        case 0x03:
        case 0x05:
            LOG_INFO("start address record not taken (it places nothing): %.*s", static_cast<int>(text.size()),
                     text.data());
            break;
        case 0x01:
            // The dump ended: nothing after its last record is missing from
            // it, and its records end here.
            DoubtBaseBeforeRecords();
            JudgeDamage(Next::End, nullptr);
            file_ended_ = true;
            in_records_ = false;
            // After the end record, the bytes of this capture count as earlier ones for
            // MayOverwrite.
            capture_written_.clear();
            break;
    }
}

// Messages stop after kBadLinesTold, but the count goes on for EndDumpFile. The first damaged line
// since the last sound record is kept along with whether it followed an end record, and the line
// also makes the base doubtful.
void Mem::Damaged(std::string_view line) {
    if (bad_lines_told_++ < kBadLinesTold) LOG_ERR("bad hex line: %s", printable_line(line).c_str());
    // After a sound end record it cuts nothing short and loses nothing,
    // unless records follow it.
    hex_in_file_ = true;
    if (!damage_) {
        damage_ = current_line();
        damage_after_end_ = file_ended_;
    }
    if (!first_damaged_line_) first_damaged_line_ = current_line();
    ++damage_count_;
    ++damaged_lines_;
    DoubtBase(true);
}

void Mem::DoubtBase(bool damaged) {
    base_doubt_ = current_line();
    base_doubt_damaged_ = damaged;
}

// A nonzero unplaced_file_ makes UnknownIn report every unwritten byte as unplaced.
void Mem::Unplaced(uint64_t records) {
    unplaced_records_ += records;
    unplaced_file_ = file_;
}

// place_lost_by_ changes only when the place goes from known to lost, so it names the first line
// of a run; the reason kept is the first of the process until Reset.
void Mem::LosePlace(const std::string& reason, LineRef by) {
    if (place_known_) place_lost_by_ = by;
    place_known_ = false;
    if (unplaced_reason_.empty()) unplaced_reason_ = reason;
}

// Nothing is done once this file has read its own extended address, when no console or damaged
// line stands since the base was set, or when the place is already lost. The message names what
// that line was.
void Mem::DoubtBaseBeforeRecords() {
    if (file_base_named_ || !base_doubt_ || !place_known_) return;
    std::string line = LineText(base_doubt_);
    if (base_doubt_damaged_)
        line = "the damaged line " + line;
    else if (base_doubt_ == text_before_records_)
        line = "the console text " + line + " before the file's first record";
    else
        line = "the console text " + line;
    LosePlace("after " + line + ", which may have held an extended address", base_doubt_);
}

// Each 64 KiB page that meets a region is tried at this offset, clipped to the region: for region
// 0x20000000 of size 0x14000, offset 0x3FF0 and count 16, the second page gives 0x20013FF0 to
// 0x20014000. run == to means no run is open, and the loop runs up to and including to so that the
// last run is dropped too.
void Mem::MayOverwrite(uint16_t offset, uint8_t count) {
    for (const auto& r : regions_) {
        const uint64_t region_end = static_cast<uint64_t>(r->base) + r->size;
        for (uint64_t page = r->base & 0xFFFF0000u; page < region_end; page += 0x10000) {
            const uint64_t from = std::max<uint64_t>(page + offset, r->base);
            const uint64_t to = std::min<uint64_t>(page + offset + count, region_end);
            if (from >= to) continue;
            // The bytes written before this capture began; those of this
            // capture stay (it writes each address once).
            std::vector<AddressRange> ours = ranges_in(capture_written_, from, to);
            size_t next = 0;
            uint64_t run = to;  // the start of the run of earlier bytes being gathered
            for (uint64_t at = from; at <= to; ++at) {
                while (next < ours.size() && ours[next].end <= at) ++next;
                bool earlier = at < to && r->written[at - r->base] && !(next < ours.size() && ours[next].begin <= at);
                if (earlier && run == to) run = at;
                if (!earlier && run != to) {
                    Drop(run, at, place_lost_by_);
                    run = to;
                }
            }
        }
    }
}

// Only the first held line's text and the count are kept, because TakeHeldText tells only that
// line.
void Mem::HoldText(std::string_view line) {
    if (!held_text_) {
        held_text_ = current_line();
        held_text_first_ = printable_line(line);
    }
    ++held_text_count_;
}

// The held lines become damage at their first line; they are marked as coming after the end
// record, so a following end record does not judge them again.
void Mem::TakeHeldText() {
    if (!held_text_) return;
    // Records follow: the text stood between them, and is damage at its place.
    if (bad_lines_told_ < kBadLinesTold) {
        LOG_ERR("bad hex line: %s", held_text_first_.c_str());
        if (held_text_count_ > 1)
            LOG_ERR("bad hex line: %llu more lines of text between the records after %s",
                    static_cast<unsigned long long>(held_text_count_ - 1), LineText(held_text_).c_str());
    }
    // The held lines count toward the message limit even when they were not shown one by one.
    bad_lines_told_ += held_text_count_;
    if (!damage_ || held_text_ < damage_) {
        damage_ = held_text_;
        damage_after_end_ = true;
    }
    if (!first_damaged_line_ || held_text_ < first_damaged_line_) first_damaged_line_ = held_text_;
    damage_count_ += held_text_count_;
    damaged_lines_ += held_text_count_;
    DropHeldText();
}

void Mem::DropHeldText() {
    held_text_ = LineRef();
    held_text_count_ = 0;
    held_text_first_.clear();
}

// The pending damage is cleared first, so each batch is judged once. Damage before data, before a
// segment record or while the place is lost loses the place; otherwise the gap before the next
// address is dropped.
void Mem::JudgeDamage(Next next, const uint64_t* address) {
    if (!damage_) return;
    LineRef first = damage_;
    uint64_t count = damage_count_;
    damage_ = LineRef();
    damage_count_ = 0;
    if (next == Next::End && damage_after_end_) return;
    if (next == Next::Data || next == Next::Segment || !place_known_) {
        // Any of them may have held an extended address, or a record of the
        // unknown place the records after them have.
        Unplaced(count);
        LosePlace("after the damaged line " + LineText(first) + ", which may have held an extended or segment address",
                  first);
        return;
    }
    for (const AddressRange& r : GapBefore(address)) Drop(r.begin, r.end, first);
    // Before the end it may have been an extended address, whose base the
    // next dump file carries.
    if (next == Next::End)
        LosePlace("after the damaged line " + LineText(first) + ", which may have held an extended address", first);
}

const MemRegion* Mem::RegionHolding(uint64_t address) const {
    for (const auto& r : regions_)
        if (address >= r->base && address - r->base < r->size) return r.get();
    return nullptr;
}

// With both ends in one region the gap is a single range. Otherwise it is the rest of the first
// region plus the start of the next one: from 0x20000100 to 0x400A0010 it gives [0x20000100,
// 0x20010000) and [0x400A0000, 0x400A0010). With no next address, every other region at or above
// the gap start is added.
std::vector<AddressRange> Mem::GapBefore(const uint64_t* next) const {
    const MemRegion* before = gap_region_;
    const MemRegion* after = next != nullptr ? RegionHolding(*next) : nullptr;
    if (before != nullptr && before == after && *next >= gap_from_) return {{gap_from_, *next}};
    std::vector<AddressRange> gap;
    if (before != nullptr) gap.push_back({gap_from_, static_cast<uint64_t>(before->base) + before->size});
    if (after != nullptr) gap.push_back({after->base, *next});
    if (next == nullptr)
        for (const auto& r : regions_)
            if (r.get() != before && r->base >= gap_from_)
                gap.push_back({r->base, static_cast<uint64_t>(r->base) + r->size});
    return gap;
}

// The extended base, place_known_ and base_doubt_ are not reset, which is how a base, and any
// doubt about it, carries into the next file.
void Mem::BeginDumpFile(const std::string& name) {
    // Numbered from 1 in the order begun; a file that was never begun
    // (lines handed without it) is file 1 without a name.
    if (file_names_.size() < file_) file_names_.resize(file_);
    file_names_[file_ - 1] = name;
    line_ = 0;
    in_records_ = false;
    damage_ = LineRef();
    damage_count_ = 0;
    bad_lines_told_ = 0;
    // Before its first record, a file goes on from the extended base it carries.
    gap_region_ = place_known_ ? RegionHolding(extended_base_) : nullptr;
    gap_from_ = extended_base_;
    file_placed_end_.reset();
    hex_in_file_ = false;
    file_ended_ = false;
    file_base_named_ = false;
    text_before_records_ = LineRef();
    capture_written_.clear();
    DropHeldText();
}

// Held text is dropped first, so text after the last end record is console text and not damage.
void Mem::EndDumpFile() {
    // Text after the file's last end record is console text.
    DropHeldText();
    JudgeDamage(Next::End, nullptr);
    if (bad_lines_told_ > kBadLinesTold) {
        std::string name = file_ <= file_names_.size() ? file_names_[file_ - 1] : std::string();
        LOG_ERR("%llu more bad hex lines%s%s, not shown",
                static_cast<unsigned long long>(bad_lines_told_ - kBadLinesTold), name.empty() ? "" : " in ",
                name.c_str());
    }
    ++file_;
    line_ = 0;
    in_records_ = false;
    // Only a file that held records and did not end on a sound end record is cut short. With no
    // record placed, value_or(0) marks every region's unwritten bytes as cut off.
    if (!hex_in_file_ || file_ended_) return;
    // Cut short: the dumps write their records in rising address order, so
    // what would have come lies after the last record placed.
    uint64_t from = file_placed_end_.value_or(0);
    for (const auto& r : regions_) {
        uint64_t end = static_cast<uint64_t>(r->base) + r->size;
        if (end <= from) continue;
        uint64_t begin = std::max<uint64_t>(from, r->base);
        for (const AddressRange& unwritten : UnwrittenIn(static_cast<uint32_t>(begin), end - begin))
            add_range(cut_off_, unwritten.begin, unwritten.end);
    }
}

// A file with no name is shown as "dump file N", for example "dump file 2:14".
std::string Mem::LineText(LineRef line) const {
    std::string name = line.file >= 1 && line.file <= file_names_.size() ? file_names_[line.file - 1] : std::string();
    if (name.empty()) name = "dump file " + std::to_string(line.file);
    return name + ":" + std::to_string(line.line);
}

// Ranges that overlap or touch are merged: adding [20, 30) to {10: 20} leaves {10: 30}. An empty
// range is ignored.
void add_range(RangeSet& set, uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    auto it = set.upper_bound(begin);
    if (it != set.begin() && std::prev(it)->second >= begin) --it;
    while (it != set.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = set.erase(it);
    }
    set[begin] = end;
}

// Ranges cut across are split: removing [15, 20) from {10: 30} leaves {10: 15, 20: 30}.
void remove_range(RangeSet& set, uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    auto it = set.upper_bound(begin);
    if (it != set.begin() && std::prev(it)->second > begin) --it;
    while (it != set.end() && it->first < end) {
        AddressRange r{it->first, it->second};
        it = set.erase(it);
        if (r.begin < begin) set[r.begin] = begin;
        if (r.end > end) set[end] = r.end;
    }
}

// The ranges come back whole, not clipped to [begin, end), and one that ends exactly at begin is
// not included.
std::vector<AddressRange> ranges_in(const RangeSet& set, uint64_t begin, uint64_t end) {
    std::vector<AddressRange> found;
    auto it = set.upper_bound(begin);
    if (it != set.begin() && std::prev(it)->second > begin) --it;
    for (; it != set.end() && it->first < end; ++it) found.push_back({it->first, it->second});
    return found;
}

// The range is clipped to each region, so lost_ never holds addresses outside the image. Bytes
// already lost keep the line that lost them first.
void Mem::Drop(uint64_t begin, uint64_t end, LineRef by) {
    for (const auto& r : regions_) {
        uint64_t from = std::max<uint64_t>(begin, r->base);
        uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(r->base) + r->size);
        if (from >= to) continue;
        // Only the bytes not lost already take this line as their cause.
        uint64_t at = from;
        for (const AddressRange& lost : ranges_in(lost_, from, to)) {
            for (; at < std::min(lost.begin, to); ++at) r->lost_by[at - r->base] = by;
            at = std::max(at, lost.end);
        }
        for (; at < to; ++at) r->lost_by[at - r->base] = by;
        add_range(lost_, from, to);
    }
}

void Mem::ForgetLost(uint64_t begin, uint64_t end) {
    remove_range(lost_, begin, end);
    remove_range(cut_off_, begin, end);
}

bool Mem::AnyWritten(uint32_t address, uint64_t size) const {
    uint64_t begin = address, end = begin + size;
    for (const auto& r : regions_) {
        uint64_t from = std::max<uint64_t>(begin, r->base);
        uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(r->base) + r->size);
        for (uint64_t at = from; at < to; ++at)
            if (r->written[at - r->base]) return true;
    }
    return false;
}

// Unwritten bytes are gathered one at a time into runs of consecutive addresses.
std::vector<AddressRange> Mem::UnwrittenIn(uint32_t address, uint64_t size) const {
    std::vector<AddressRange> found;
    uint64_t begin = address, end = begin + size;
    for (const auto& r : regions_) {
        uint64_t from = std::max<uint64_t>(begin, r->base);
        uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(r->base) + r->size);
        for (uint64_t at = from; at < to; ++at) {
            if (r->written[at - r->base]) continue;
            if (!found.empty() && found.back().end == at)
                found.back().end = at + 1;
            else
                found.push_back({at, at + 1});
        }
    }
    return found;
}

std::vector<AddressRange> Mem::LostIn(uint32_t address, uint64_t size) const {
    return ranges_in(lost_, address, static_cast<uint64_t>(address) + size);
}

// A byte in a lost range is reported under that range, which takes the earliest lost_by among the
// bytes read. The rest are checked in this order: written, then unplaced, cut off, or in a region
// never entered; written bytes and left-out bytes of entered regions are not reported.
std::vector<UnknownRun> Mem::UnknownIn(uint32_t address, uint64_t size) const {
    std::vector<UnknownRun> runs;
    uint64_t begin = address, end = begin + size;
    // The lost ranges first, whole, in address order; each names the first
    // line that lost a byte the read met.
    std::vector<AddressRange> cut = ranges_in(cut_off_, begin, end);
    for (const AddressRange& r : ranges_in(lost_, begin, end)) runs.push_back({r, Unknown::Lost, LineRef()});
    const size_t lost_runs = runs.size();
    auto in_cut = [&](uint64_t at) {
        return std::any_of(cut.begin(), cut.end(), [at](const AddressRange& r) { return at >= r.begin && at < r.end; });
    };
    for (const auto& r : regions_) {
        uint64_t from = std::max<uint64_t>(begin, r->base);
        uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(r->base) + r->size);
        size_t lost = 0;  // the first lost range that does not end before the byte
        for (uint64_t at = from; at < to; ++at) {
            Unknown cause;
            size_t i = at - r->base;
            while (lost < lost_runs && runs[lost].range.end <= at) ++lost;
            if (lost < lost_runs && runs[lost].range.begin <= at) {
                LineRef& line = runs[lost].line;
                if (!line || r->lost_by[i] < line) line = r->lost_by[i];
                continue;
            }
            if (r->written[i])
                continue;
            else if (unplaced_file_ > 0)
                cause = Unknown::Unplaced;
            else if (in_cut(at))
                cause = Unknown::CutOff;
            else if (!r->entered)
                cause = Unknown::NotEntered;
            else
                continue;
            // Only runs after the lost ranges are extended, so a lost range is never merged with a
            // run of another cause.
            if (runs.size() > lost_runs && runs.back().cause == cause && runs.back().range.end == at)
                runs.back().range.end = at + 1;
            else
                runs.push_back({{at, at + 1}, cause, LineRef()});
        }
    }
    return runs;
}

// A read outside the image returns null without telling any audit. Otherwise the audits hear of it
// innermost first, stopping at the first one that shields.
const uint8_t* Mem::Read(uint32_t address, uint64_t size) {
    const uint8_t* data = Translate(address, size);
    if (data == nullptr) return nullptr;
    std::vector<UnknownRun> unknown = UnknownIn(address, size);
    if (!unknown.empty()) unconfirmed_ = read_unknown_ = true;
    for (const UnknownRun& run : unknown) {
        if (run.cause != Unknown::Lost) continue;
        lost_reads_.insert(run.range);
        if (!lost_reads_line_ || run.line < lost_reads_line_) lost_reads_line_ = run.line;
    }
    for (auto it = audits_.rbegin(); it != audits_.rend(); ++it) {
        (*it)->Note(unknown);
        if ((*it)->shields()) break;
    }
    return data;
}

// The innermost entry for this audit is removed; std::next(it).base() turns the reverse iterator
// into the forward iterator of that same element.
void Mem::PopAudit(ReadAudit* audit) {
    auto it = std::find(audits_.rbegin(), audits_.rend(), audit);
    if (it != audits_.rend()) audits_.erase(std::next(it).base());
}

// The top byte is widened before the shift by 24, so a value such as 0xFF does not overflow int;
// the bytes 78 56 34 12 give 0x12345678.
uint32_t read_u32(uint32_t address) {
    const uint8_t* b = mem().Read(address, 4);
    if (b == nullptr) throw MemAccessException(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace elfscope
