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
#include <string_view>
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

// Disjoint ranges that do not touch, begin -> end.
using RangeSet = std::map<uint64_t, uint64_t>;
void add_range(RangeSet& set, uint64_t begin, uint64_t end);
void remove_range(RangeSet& set, uint64_t begin, uint64_t end);
// The ranges of the set that meet [begin, end), whole.
std::vector<AddressRange> ranges_in(const RangeSet& set, uint64_t begin, uint64_t end);

class ReadAudit;

// Where a line of the dumps stands: its dump file (from 1, in the order the
// files are loaded) and its line number in that file (from 1). File 0: no line.
struct LineRef {
    uint32_t file = 0;
    uint32_t line = 0;
    explicit operator bool() const { return file != 0; }
    // Earlier in the dumps.
    bool operator<(const LineRef& other) const { return file != other.file ? file < other.file : line < other.line; }
    bool operator==(const LineRef& other) const { return file == other.file && line == other.line; }
};

struct MemRegion {
    MemRegion(uint32_t b, uint32_t s) : base(b), size(s), data(s, 0), written(s, false), lost_by(s) {}
    // True when [address, address + length) lies inside the region (no wrap-around).
    bool Contains(uint32_t address, uint64_t length) const;
    // True when the single byte at address lies inside the region.
    bool Holds(uint32_t address) const { return address >= base && address - base < size; }

    uint32_t base;
    uint32_t size;
    std::vector<uint8_t> data;
    std::vector<bool> written;  // the bytes a dump record wrote
    // For a lost byte: the line that lost it first (a damaged line that may
    // have held its record, or the record dropped there).
    std::vector<LineRef> lost_by;
    bool entered = false;       // a dump record wrote into it
};

// Why the image does not know a byte: a record that should have held it was
// dropped (lost), records of unknown place were dropped (unplaced), the dump
// file that would have given it was cut short (cut off), or no record of the
// dumps entered its region at all (not entered).
enum class Unknown { Lost, Unplaced, CutOff, NotEntered };

// A run of unknown bytes of one cause; line: the first line of the dumps that
// made the bytes met unknown (lost, unplaced; none for the other causes).
struct UnknownRun {
    AddressRange range;
    Unknown cause;
    LineRef line;
};

// What the image knows of each byte of its regions, and of the dump lines
// that filled it.
//
// A dump file's records run from its first line that begins with ':' to its
// last sound end-of-file record (type 01). Inside them every line is one of:
//   - a sound record: ':' and an even run of hex digits whose count byte
//     matches its length and whose checksum holds (one of the six types with
//     the length its type has, at most 95 data bytes), then only blanks;
//   - a whole register line or an assertion line (dump_file.h), read by the
//     dump reader and never handed here;
//   - a blank line;
//   - anything else: a damaged line, whatever its form (noise can turn a
//     record's text into anything), told as a "bad hex line".
// Outside them a line that does not begin with ':' is console text and costs
// nothing; one that does is a record or damage (after a sound end record a
// damaged line is told and costs nothing unless records follow it). Text
// after a sound end record is held until the file shows which it was: a line
// that begins with ':' after it makes it damage between the records (told
// then), the file's end console text.
//
// Places. A sound data record is placed at the extended base plus its offset
// while the place is known: from a sound extended address (type 04) on, until
// a damaged line or a segment address (02), either of which may have changed
// the base (a damaged line before the end record may have changed the base
// the next dump file carries). From then until the next sound extended address, data records
// are of unknown place: they are dropped and counted (unplaced), and so are
// the damaged lines, which may have held records of that place. Damaged lines
// followed by a sound extended address, an end of file or the file's end,
// while the place is known, may have held records of the gap the records leave
// before it (the dumps write their records in rising address order): from the
// last record placed to that address, the rest of its region and every region
// above; that gap is lost (with no room there they held nothing). Start
// addresses (03, 05) place nothing. No place is inferred from offsets that
// rise or adjoin: a damaged line may have been an extended address, and the
// next page may go on at any offset. A record of unknown place may lie at its
// 16-bit offset in any page: what an earlier capture gave there is lost (see
// MayOverwrite). Before any sound extended address the base is 0, as Intel
// HEX has it, and a base carries over into the next dump file. That base
// holds for a file's records before its own first sound extended address
// only when no console text and no damaged line stands anywhere between
// them and the place the base came from (the start, or the sound extended
// address that set it): in an earlier file after its end record as before
// this file's first record. Such a line stands where an extended address
// may have been, and the records are then of unknown place until the
// file's first sound extended address (see DoubtBaseBeforeRecords).
class Mem {
public:
    void AddRegion(uint32_t base, uint32_t size);
    void SetupFamilyRegions(const std::string& series);
    MemRegion* FindRegion(uint32_t address, uint64_t size);
    uint8_t* Translate(uint32_t address, uint64_t size);
    // A data record's bytes; one outside the image (logged) or cut at a
    // region's end is dropped, and its range in the image is lost (false).
    bool Write(uint32_t address, const uint8_t* bytes, size_t count);

    // Applies one line of a dump file that is no whole register or
    // assertion line (the dump reader reads those wherever they stand), as
    // the class comment says: 0 for a sound record, kDamagedLine for a
    // damaged line, -1 for a blank line or console text. number: the line's
    // number in its file (0: the line after the last one handed here).
    static constexpr int kDamagedLine = -2;
    int LoadHexLine(std::string_view line, uint64_t number = 0);
    // Each dump file is read between these; name: as the messages name it.
    // A damaged line still waiting for the next record is judged at the end.
    void BeginDumpFile(const std::string& name = std::string());
    void EndDumpFile();
    // Whether the lines of the file read so far stand inside its records.
    bool in_records() const { return in_records_; }
    // "FILE:LINE" of a line of the dumps.
    std::string LineText(LineRef line) const;
    // The line LoadHexLine was handed last.
    LineRef current_line() const { return {file_, line_}; }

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
    // wrote it (they may belong there; a byte a sound record placed keeps its
    // value, as the dumps write each address once), when a cut-short dump file would have given it, or when no
    // record of the dumps entered its region. These are the unknown bytes of
    // the range inside the image: the lost ranges that meet it, whole, then
    // the runs of the other causes in address order.
    std::vector<UnknownRun> UnknownIn(uint32_t address, uint64_t size) const;
    // True when a dump record wrote a byte of the range.
    bool AnyWritten(uint32_t address, uint64_t size) const;
    // The runs of bytes of the range, inside the image, that no dump record wrote.
    std::vector<AddressRange> UnwrittenIn(uint32_t address, uint64_t size) const;
    // The lost ranges (bytes of the image that dropped records should have
    // filled and no later record wrote) that meet the range.
    std::vector<AddressRange> LostIn(uint32_t address, uint64_t size) const;
    // Data records, and damaged lines among them, dropped because their
    // place is unknown, and why the first of them is (after a damaged line
    // that may have held an extended address, or after a segment address,
    // naming that line).
    uint64_t unplaced_records() const { return unplaced_records_; }
    const std::string& unplaced_reason() const { return unplaced_reason_; }
    // Damaged lines of the dumps so far, and the first of them.
    uint64_t damaged_lines() const { return damaged_lines_; }
    LineRef first_damaged_line() const { return first_damaged_line_; }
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
    // and the lost ranges that reads met, with the first line that lost them.
    bool unconfirmed() const { return unconfirmed_; }
    bool misfit() const { return misfit_; }
    bool unexplained() const { return unexplained_; }
    bool read_unknown() const { return read_unknown_; }
    const std::set<AddressRange>& lost_reads() const { return lost_reads_; }
    LineRef lost_reads_line() const { return lost_reads_line_; }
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
    // A sound record; text: the line, for the records that are told.
    void LoadRecord(const std::vector<uint8_t>& record, std::string_view text);
    // A damaged line inside the records: told, and judged at the next
    // sound record.
    void Damaged(std::string_view line);
    // What comes after the damaged lines (see the class comment).
    enum class Next { Data, Address, Segment, End };
    // Judges the damaged lines since the last sound record, at the next
    // sound record (Address: naming the base at address) or at the end
    // (address null).
    void JudgeDamage(Next next, const uint64_t* address);
    // A data or end record of a file that has read no sound extended address
    // of its own, after console text or a damaged line (a line that is no
    // sound record, blank, whole register or assertion line) read since the
    // base was set (the start, or the last sound extended address, in this
    // file or an earlier one): that line may have been the extended address
    // of its records, so the base they would take (0 in the first file, else
    // the one carried from the file before) is not known to be theirs, nor
    // the base the next file carries: the place is lost, naming the last
    // such line.
    void DoubtBaseBeforeRecords();
    // The line handed last is console text or damage that stands where an
    // extended address may have been (see DoubtBaseBeforeRecords).
    void DoubtBase(bool damaged);
    // Records (or lines that may have held them) of unknown place were dropped.
    void Unplaced(uint64_t records);
    // No record is placed from now until the next sound extended address;
    // the first reason is kept, and the line that lost the place.
    void LosePlace(const std::string& reason, LineRef by);
    // A data record of unknown place at this 16-bit offset: it may lie in
    // any page, over what an earlier capture (an earlier dump file, or the
    // records before a sound end record of this one) gave at that offset
    // there, which is lost (the line that lost the place named). Nothing
    // this capture gave, nor any other offset, is touched.
    void MayOverwrite(uint16_t offset, uint8_t count);
    // Text after a sound end record (no register or assertion line) is
    // held: console text when the file ends, damage at its place when a
    // line that begins with ':' follows (then told and judged like damaged
    // lines). Only the first line's text and the count are kept.
    void HoldText(std::string_view line);
    void TakeHeldText();
    void DropHeldText();
    // The gap between the last record placed in this file (or the base of a
    // sound extended address after it) and the address: what a record the
    // lines before it held may have filled, as the dumps write their records
    // in rising address order. No address (the dump ended): the rest of that
    // region and every region above it.
    std::vector<AddressRange> GapBefore(const uint64_t* next) const;
    const MemRegion* RegionHolding(uint64_t address) const;
    // The bytes of the image in [begin, end) are lost; the line that lost
    // them is kept for those not lost already.
    void Drop(uint64_t begin, uint64_t end, LineRef by);
    void ForgetLost(uint64_t begin, uint64_t end);

    std::vector<std::unique_ptr<MemRegion>> regions_;
    uint32_t extended_base_ = 0;
    bool place_known_ = true;  // no line since the last sound extended address may have changed the base
    RangeSet lost_;            // inside the regions only
    uint64_t unplaced_records_ = 0;
    std::string unplaced_reason_;
    std::vector<std::string> file_names_;  // of the files begun, by number from 1
    uint32_t file_ = 1;           // the dump file being read, from 1
    uint32_t line_ = 0;           // the line handed last
    uint32_t unplaced_file_ = 0;  // the last file that dropped records of unknown place (0: none)
    RangeSet cut_off_;
    bool in_records_ = false;  // between the file's first ':' line and a sound end of file
    // The first damaged line since the last sound record, and how many.
    LineRef damage_;
    bool damage_after_end_ = false;  // it came after a sound end record
    uint64_t damage_count_ = 0;
    uint64_t damaged_lines_ = 0;
    LineRef first_damaged_line_;
    // "bad hex line" messages of this file: shown, and counted past the limit.
    uint64_t bad_lines_told_ = 0;
    // Where a record missing now would begin at the earliest, and its
    // region (none: not known): the end of the last record placed in this
    // file, or the base of a sound extended address after it.
    const MemRegion* gap_region_ = nullptr;
    uint64_t gap_from_ = 0;
    std::optional<uint64_t> file_placed_end_;  // where the last record placed in this file ended
    bool hex_in_file_ = false;         // a line of this file held a record, sound or not
    bool file_ended_ = false;          // the last of them was a sound end-of-file record
    bool file_base_named_ = false;     // this file read a sound extended address
    LineRef text_before_records_;      // the last console line before this file's first record
    // The last console or damaged line since the base was set (none: nothing
    // stands between the base and the records that would take it).
    LineRef base_doubt_;
    bool base_doubt_damaged_ = false;
    RangeSet capture_written_;         // the bytes written since this file or its last sound end record began
    LineRef place_lost_by_;            // the line after which no place is known (while it is not)
    LineRef held_text_;                // the first line of text held after a sound end record
    uint64_t held_text_count_ = 0;
    std::string held_text_first_;  // as told
    std::set<AddressRange> lost_reads_;
    LineRef lost_reads_line_;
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
