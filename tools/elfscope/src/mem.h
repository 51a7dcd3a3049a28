// The memory image filled from dump files, and typed reads of target memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace elfscope {

class MemAccessException : public std::exception {
public:
    MemAccessException(uint32_t address, size_t size) {
        std::snprintf(message_, sizeof message_, "memory access violation: @0x%08x, size = %zd", address, size);
    }
    const char* what() const noexcept override { return message_; }

private:
    char message_[100];
};

// The addresses [begin, end); 64-bit, so that a range may end at the top of
// the address space.
struct AddressRange {
    uint64_t begin = 0, end = 0;
    bool operator<(const AddressRange& other) const {
        return begin != other.begin ? begin < other.begin : end < other.end;
    }
};

// The data record that the head of a damaged line names: its offset.
struct RecordHead {
    uint16_t offset;
};

// Disjoint ranges that do not touch, begin -> end.
using RangeSet = std::map<uint64_t, uint64_t>;
void add_range(RangeSet& set, uint64_t begin, uint64_t end);
void remove_range(RangeSet& set, uint64_t begin, uint64_t end);
// The ranges of the set that meet [begin, end), whole.
std::vector<AddressRange> ranges_in(const RangeSet& set, uint64_t begin, uint64_t end);

class ReadAudit;
struct RecordDamage;

struct MemRegion {
    MemRegion(uint32_t b, uint32_t s) : base(b), size(s), data(s, 0), written(s, false) {}
    // True when [address, address + length) lies inside the region (no wrap-around).
    bool Contains(uint32_t address, uint64_t length) const;
    // True when the single byte at address lies inside the region.
    bool Holds(uint32_t address) const { return address >= base && address - base < size; }

    uint32_t base;
    uint32_t size;
    std::vector<uint8_t> data;
    std::vector<bool> written;  // the bytes a dump record wrote
    bool entered = false;       // a dump record wrote into it
};

// Why the image does not know a byte: a record that should have held it was
// dropped (lost), records of unknown place were dropped (unplaced), the dump
// file that would have given it was cut short (cut off), or no record of the
// dumps entered its region at all (not entered).
enum class Unknown { Lost, Unplaced, CutOff, NotEntered };

// A run of unknown bytes of one cause.
struct UnknownRun {
    AddressRange range;
    Unknown cause;
};

class Mem {
public:
    void AddRegion(uint32_t base, uint32_t size);
    void SetupFamilyRegions(const std::string& series);
    MemRegion* FindRegion(uint32_t address, uint64_t size);
    uint8_t* Translate(uint32_t address, uint64_t size);
    // A data record's bytes; one outside the image (logged) or cut at a
    // region's end is dropped, and its range is lost (false).
    bool Write(uint32_t address, const uint8_t* bytes, size_t count);
    // Applies one line of a dump: 0 when it is a sound record (see
    // find_record_damage for what a line may hold besides).
    //
    // Records are placed at the extended base plus their offset. The base is
    // trusted until a damaged line that may have held an extended address
    // record; from then on, until the next sound one, a record is placed only
    // while the records go on as a dump writes them: above every record read
    // whole since that sound extended address, inside the region that holds
    // the base. The first that does not is of unknown place, and so is every
    // record after it until the next sound extended address; so is every
    // record after a damaged line whose head reads as an extended address.
    // An extended address found whole in a damaged line is taken, but not
    // trusted.
    int LoadHexLine(const std::string& line);
    // Each dump file is read between these: a damaged record whose address
    // cannot be read is placed between the sound records around it in its
    // file (see DropUnreadableRecord).
    void BeginDumpFile();
    void EndDumpFile();

    void Restrict(uint32_t base, uint32_t size) {
        restricted_ = true;
        restriction_base_ = base;
        restriction_size_ = size;
    }
    void Unrestrict() { restricted_ = false; }

    // The read of a check, the one way a check reads the image: the host view
    // of the range, or null outside the image. A read that meets unknown bytes
    // marks the run as not confirmed, whatever the check makes of it, and the
    // audits alive learn what it met.
    const uint8_t* Read(uint32_t address, uint64_t size);
    void PushAudit(ReadAudit* audit) { audits_.push_back(audit); }
    void PopAudit(ReadAudit* audit);

    // What the image knows of each byte. A byte is given when a sound record
    // wrote it, and left out when no record wrote it but its region was
    // entered by the dumps and it is not unknown otherwise: a complete dump
    // leaves only all-zero records out, so it reads as zero and counts as
    // given. A byte is unknown when it lies in a lost range (even one a record
    // wrote before), when records of unknown place were dropped and no record
    // wrote it, when a cut-short dump file would have given it, or when no
    // record of the dumps entered its region. These are the unknown bytes of
    // the range inside the image: the lost ranges that meet it, whole, then
    // the runs of the other causes in address order.
    std::vector<UnknownRun> UnknownIn(uint32_t address, uint64_t size) const;
    // True when a dump record wrote a byte of the range.
    bool AnyWritten(uint32_t address, uint64_t size) const;
    // The runs of bytes of the range, inside the image, that no dump record wrote.
    std::vector<AddressRange> UnwrittenIn(uint32_t address, uint64_t size) const;
    // The lost ranges (bytes that dropped records should have filled and no
    // later record wrote) that meet the range.
    std::vector<AddressRange> LostIn(uint32_t address, uint64_t size) const;
    // Data records dropped because the extended address before them was
    // damaged: where they belong is unknown.
    uint64_t unplaced_records() const { return unplaced_records_; }
    // Where a dump file was cut short: from the end of its last placed data
    // record to the end of that region, and every region above it (every
    // region, when it placed none). Nothing of these is known from that file,
    // not even that it is zero. A file is complete when its last Intel HEX
    // record is a sound end-of-file record (console text after it aside); a
    // file with no record at all (register lines only) cuts nothing. A byte
    // that a sound record of any file wrote is given whatever another file
    // lacked, so it is never in these ranges.
    std::vector<AddressRange> cut_off() const { return ranges_in(cut_off_, 0, UINT64_MAX); }

    // Whether results of the run were not confirmed: reads met unknown
    // bytes, a walk found the dump at odds with the application, or a
    // result could not be told from what the dump and the application give
    // (a call stack not walked to its end, a handler no function starts at);
    // and the lost ranges that reads met.
    bool unconfirmed() const { return unconfirmed_; }
    bool misfit() const { return misfit_; }
    bool unexplained() const { return unexplained_; }
    bool read_unknown() const { return read_unknown_; }
    const std::set<AddressRange>& lost_reads() const { return lost_reads_; }
    void set_unconfirmed() { unconfirmed_ = true; }
    void set_misfit() { unconfirmed_ = misfit_ = true; }
    void set_unexplained() { unconfirmed_ = unexplained_ = true; }

    const std::vector<std::unique_ptr<MemRegion>>& regions() const { return regions_; }
    uint32_t extended_base() const { return extended_base_; }
    // Bytes the dump records have written into the regions so far.
    uint64_t bytes_written() const { return bytes_written_; }

    // Drops every region and state (the image lives for the whole process;
    // tests that run several commands start from a clean image).
    void Reset();

private:
    // A sound record: its type.
    int LoadRecord(const std::vector<uint8_t>& record);
    // Whether a data record at the address is placed (see LoadHexLine); one
    // that is not counts as of unknown place, and so, once, do the damaged
    // lines before it since the last record.
    bool Placeable(uint64_t address, uint64_t count);
    // A record found whole in a damaged line: not written, its range lost;
    // an extended address is taken, but no longer trusted.
    void DropRecord(const std::vector<uint8_t>& record);
    // Record text whose place cannot be trusted (a checksum that fails, a
    // head noise broke, a record cut short). The dumps give their records in
    // rising address order within a region, so it filled the gap between the
    // sound records before and after it; where the next one lies lower or in
    // another region, the rest of the region is lost (and the start of the
    // next one's region up to it); not the place its head names, which noise
    // may have changed. One whose head reads as a record that fills nothing
    // leaves no gap; an extended address that noise made unreadable leaves
    // the place of every record unknown until the next sound one.
    void DropUnreadableRecord(const RecordDamage& damage);
    // A line that is damage only when the records around it leave a gap it
    // could have filled: with no head, any gap; with a data record's head,
    // a gap that holds the address it names.
    void HoldUncertainLine(const std::string& text, const RecordDamage& damage);
    // A sound data record at the address ends the gap before it (none: the
    // dump ended): the lines held are judged, and what they and the
    // unreadable records could have filled is lost.
    void CloseGap(const uint64_t* next);
    // The gap between the last record placed in this file (or the base of a
    // sound extended address after it) and the address; none when neither
    // is known.
    std::vector<AddressRange> GapBefore(const uint64_t* next) const;
    const MemRegion* RegionHolding(uint64_t address) const;
    void Drop(uint64_t begin, uint64_t end);
    void ForgetLost(uint64_t begin, uint64_t end);

    std::vector<std::unique_ptr<MemRegion>> regions_;
    uint32_t extended_base_ = 0;
    bool base_trusted_ = true;         // no damage that may have been an extended address since it was set
    bool place_lost_ = false;          // records are of unknown place until the next sound extended address
    uint64_t high_water_ = 0;          // the end of the highest record read whole since then
    RangeSet lost_;
    uint64_t unplaced_records_ = 0;
    RangeSet cut_off_;
    struct HeldLine {
        std::string text;
        std::optional<uint64_t> address;  // of the data record its head names, when the base was trusted
    };
    std::vector<HeldLine> held_;       // lines that are damage only in a gap
    bool gap_open_ = false;            // unreadable records since the last sound one
    uint64_t damaged_lines_ = 0;       // lines that may have held a data record since the last one
    // Where a record missing now would begin at the earliest, and its
    // region (none: not known): the end of the last record placed in this
    // file, or the base of a sound extended address after it.
    const MemRegion* gap_region_ = nullptr;
    uint64_t gap_from_ = 0;
    std::optional<uint64_t> file_placed_end_;  // where the last record placed in this file ended
    bool hex_in_file_ = false;         // a line of this file held a record, sound or not
    bool file_ended_ = false;          // the last of them was a sound end-of-file record
    std::set<AddressRange> lost_reads_;
    bool unconfirmed_ = false;
    bool misfit_ = false;
    bool unexplained_ = false;
    bool read_unknown_ = false;
    std::vector<ReadAudit*> audits_;  // innermost last
    uint64_t bytes_written_ = 0;
    bool restricted_ = false;
    uint32_t restriction_base_ = 0;
    uint32_t restriction_size_ = 0;
};

// The one memory image of the process.
Mem& mem();

// A typed pointer into target memory; every get() translates again.
template <typename T>
class TargetRef {
public:
    explicit TargetRef(uint32_t address) : address_(address) {}
    T get() const {
        const uint8_t* p = mem().Read(address_, sizeof(T));
        if (p == nullptr) throw MemAccessException(address_, sizeof(T));
        T value;
        std::memcpy(&value, p, sizeof(T));
        return value;
    }
    uint32_t address() const { return address_; }

private:
    uint32_t address_;
};

// Reads a 32-bit little-endian word of the image, raising MemAccessException outside it.
uint32_t read_u32(uint32_t address);

}  // namespace elfscope
