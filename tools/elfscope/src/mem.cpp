#include "mem.h"

#include <algorithm>
#include <cstring>

#include "dump_file.h"
#include "log.h"
#include "read_audit.h"

namespace elfscope {

bool MemRegion::Contains(uint32_t address, uint64_t length) const {
    if (address < base) return false;
    uint64_t offset = address - base;
    return offset <= size && length <= size - offset;
}

Mem& mem() {
    static Mem image;
    return image;
}

void Mem::Reset() {
    regions_.clear();
    extended_base_ = 0;
    place_known_ = true;
    held_.clear();
    data_end_.reset();
    passed_.clear();
    placed_since_passed_ = 0;
    bytes_written_ = 0;
    restricted_ = false;
    lost_.clear();
    unplaced_records_ = 0;
    unplaced_reason_.clear();
    file_ = 1;
    unplaced_file_ = 0;
    cut_off_.clear();
    gap_region_ = nullptr;
    gap_from_ = 0;
    file_placed_end_.reset();
    hex_in_file_ = false;
    file_ended_ = false;
    lost_reads_.clear();
    unconfirmed_ = false;
    misfit_ = false;
    unexplained_ = false;
    read_unknown_ = false;
}

void Mem::AddRegion(uint32_t base, uint32_t size) { regions_.push_back(std::make_unique<MemRegion>(base, size)); }

void Mem::SetupFamilyRegions(const std::string& series) {
    if (series.find("alder") != std::string::npos) {
        AddRegion(0x20000000, 0x10000);
        AddRegion(0x400A0000, 0x10000);
    } else if (series.find("birch") != std::string::npos) {
        AddRegion(0x20000000, 0x14000);
        AddRegion(0x40120000, 0x8000);
    }
}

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

bool Mem::Write(uint32_t address, const uint8_t* bytes, size_t count) {
    MemRegion* r = FindRegion(address, count);
    if (r == nullptr) LOG_ERR("Mem::Write: memory range error: @0x%08x, size = %d", address, static_cast<int>(count));
    if (r == nullptr || !r->Contains(address, count)) {
        Drop(address, static_cast<uint64_t>(address) + count);
        return false;
    }
    uint32_t offset = address - r->base;
    std::memcpy(r->data.data() + offset, bytes, count);
    std::fill_n(r->written.begin() + offset, count, true);
    std::fill_n(r->written_in.begin() + offset, count, file_);
    r->entered = true;
    ForgetLost(address, static_cast<uint64_t>(address) + count);
    bytes_written_ += count;
    return true;
}

void Mem::LoadRecord(const std::vector<uint8_t>& b, std::string_view text) {
    uint8_t count = b[0], type = b[3];
    uint16_t offset = static_cast<uint16_t>(b[1] << 8 | b[2]);
    // Records after a sound end of file reopen the dump.
    hex_in_file_ = true;
    file_ended_ = false;
    switch (type) {
        case 0x00: {
            if (count == 0) break;  // fills nothing
            uint64_t address = static_cast<uint64_t>(extended_base_) + offset;
            JudgeHeldLines(Next::Data, &address);
            if (!place_known_) {
                Unplaced(1);
                break;
            }
            data_end_ = address + count;
            if (!passed_.empty()) ++placed_since_passed_;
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
            JudgeHeldLines(Next::Address, &base);
            JudgePassedLines(base);
            extended_base_ = static_cast<uint32_t>(base);
            place_known_ = true;
            data_end_.reset();
            gap_region_ = RegionHolding(base);
            gap_from_ = base;
            // A page the file entered before goes on after its records there.
            if (file_placed_end_ && *file_placed_end_ > base && RegionHolding(*file_placed_end_ - 1) == gap_region_)
                gap_from_ = *file_placed_end_;
            break;
        }
        case 0x02:
            JudgeHeldLines(Next::Segment, nullptr);
            LOG_WARN(
                "segment address record not taken: %.*s; the records after it have no known place until the "
                "next extended linear address",
                static_cast<int>(text.size()), text.data());
            LosePlace("after a segment address record");
            break;
        case 0x03:
        case 0x05:
            LOG_INFO("start address record not taken (it places nothing): %.*s", static_cast<int>(text.size()),
                     text.data());
            break;
        case 0x01:
            // The dump ended: nothing after its last record is missing from it.
            JudgeHeldLines(Next::End, nullptr);
            data_end_.reset();
            passed_.clear();
            file_ended_ = true;
            break;
    }
}

void Mem::HoldDamagedLine(std::string text, bool address) { held_.push_back({std::move(text), address}); }

void Mem::Unplaced(uint64_t records) {
    unplaced_records_ += records;
    unplaced_file_ = file_;
}

void Mem::LosePlace(const char* reason) {
    place_known_ = false;
    data_end_.reset();
    passed_.clear();
    if (unplaced_reason_.empty()) unplaced_reason_ = reason;
}

void Mem::JudgePassedLines(uint64_t base) {
    std::vector<std::string> lines = std::move(passed_);
    passed_.clear();
    if (lines.empty() || !place_known_ || base != extended_base_) return;
    for (const std::string& line : lines) LOG_ERR("bad hex line: %s", line.c_str());
    if (file_placed_end_ && *file_placed_end_ > passed_at_) Drop(passed_at_, *file_placed_end_);
    Unplaced(lines.size() + placed_since_passed_);
    LosePlace("after a damaged line that may have held an extended or segment address");
}

void Mem::JudgeHeldLines(Next next, const uint64_t* address) {
    if (held_.empty()) return;
    std::vector<std::string> lines;
    bool address_head = false;
    for (HeldLine& line : held_) {
        lines.push_back(std::move(line.text));
        address_head = address_head || line.address;
    }
    held_.clear();
    // Between records that follow each other there was no room for a record.
    if (next == Next::Data && place_known_ && data_end_ == *address && !address_head) {
        if (passed_.empty()) {
            passed_at_ = *address;
            placed_since_passed_ = 0;
        }
        passed_.insert(passed_.end(), lines.begin(), lines.end());
        return;
    }
    std::vector<AddressRange> gap;
    bool unplaced = next == Next::Data || next == Next::Segment || !place_known_;
    if (!unplaced) {
        gap = GapBefore(address);
        bool room = std::any_of(gap.begin(), gap.end(), [](const AddressRange& r) { return r.begin < r.end; });
        if (!room) return;
    }
    for (const std::string& line : lines) LOG_ERR("bad hex line: %s", line.c_str());
    hex_in_file_ = true;
    file_ended_ = false;
    if (unplaced) {
        // Any of them may have held an extended address, or a record of the
        // unknown place the records after them have.
        Unplaced(lines.size());
        LosePlace("after a damaged line that may have held an extended or segment address");
        return;
    }
    for (const AddressRange& r : gap) Drop(r.begin, r.end);
}

const MemRegion* Mem::RegionHolding(uint64_t address) const {
    for (const auto& r : regions_)
        if (address >= r->base && address - r->base < r->size) return r.get();
    return nullptr;
}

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

void Mem::BeginDumpFile() {
    held_.clear();
    data_end_.reset();
    passed_.clear();
    // Before its first record, a file goes on from the extended base it carries.
    gap_region_ = place_known_ ? RegionHolding(extended_base_) : nullptr;
    gap_from_ = extended_base_;
    file_placed_end_.reset();
    hex_in_file_ = false;
    file_ended_ = false;
}

void Mem::EndDumpFile() {
    // After a sound end of file, lines that no sound record follows are console text.
    if (file_ended_)
        held_.clear();
    else
        JudgeHeldLines(Next::End, nullptr);
    ++file_;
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

std::vector<AddressRange> ranges_in(const RangeSet& set, uint64_t begin, uint64_t end) {
    std::vector<AddressRange> found;
    auto it = set.upper_bound(begin);
    if (it != set.begin() && std::prev(it)->second > begin) --it;
    for (; it != set.end() && it->first < end; ++it) found.push_back({it->first, it->second});
    return found;
}

void Mem::Drop(uint64_t begin, uint64_t end) { add_range(lost_, begin, end); }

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

std::vector<UnknownRun> Mem::UnknownIn(uint32_t address, uint64_t size) const {
    std::vector<UnknownRun> runs;
    uint64_t begin = address, end = begin + size;
    std::vector<AddressRange> lost = ranges_in(lost_, begin, end), cut = ranges_in(cut_off_, begin, end);
    for (const AddressRange& r : lost) runs.push_back({r, Unknown::Lost});
    auto in = [](const std::vector<AddressRange>& ranges, uint64_t at) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [at](const AddressRange& r) { return at >= r.begin && at < r.end; });
    };
    for (const auto& r : regions_) {
        uint64_t from = std::max<uint64_t>(begin, r->base);
        uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(r->base) + r->size);
        for (uint64_t at = from; at < to; ++at) {
            Unknown cause;
            size_t i = at - r->base;
            if (in(lost, at) || (r->written[i] && r->written_in[i] >= unplaced_file_))
                continue;
            else if (unplaced_file_ > 0)
                cause = Unknown::Unplaced;
            else if (in(cut, at))
                cause = Unknown::CutOff;
            else if (!r->entered)
                cause = Unknown::NotEntered;
            else
                continue;
            if (!runs.empty() && runs.back().cause == cause && runs.back().range.end == at)
                runs.back().range.end = at + 1;
            else
                runs.push_back({{at, at + 1}, cause});
        }
    }
    return runs;
}

const uint8_t* Mem::Read(uint32_t address, uint64_t size) {
    const uint8_t* data = Translate(address, size);
    if (data == nullptr) return nullptr;
    std::vector<UnknownRun> unknown = UnknownIn(address, size);
    if (!unknown.empty()) unconfirmed_ = read_unknown_ = true;
    for (const UnknownRun& run : unknown)
        if (run.cause == Unknown::Lost) lost_reads_.insert(run.range);
    for (auto it = audits_.rbegin(); it != audits_.rend(); ++it) {
        (*it)->Note(unknown);
        if ((*it)->shields()) break;
    }
    return data;
}

void Mem::PopAudit(ReadAudit* audit) {
    auto it = std::find(audits_.rbegin(), audits_.rend(), audit);
    if (it != audits_.rend()) audits_.erase(std::next(it).base());
}

uint32_t read_u32(uint32_t address) {
    const uint8_t* b = mem().Read(address, 4);
    if (b == nullptr) throw MemAccessException(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace elfscope
