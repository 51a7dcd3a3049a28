// Whether a check's result stands on memory the dumps gave: the reads behind
// it met no byte that a dropped record should have held, and the memory it
// needs came from dump records at all (the image reads zeros elsewhere).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mem.h"

namespace elfscope {

// Learns what the reads of the image find while it lives (audits nest: a
// read is noted by the innermost audit and those around it).
class ReadAudit {
public:
    // A shielding audit keeps the reads in its life from the audits around it
    // (what is only printed is no part of their results).
    explicit ReadAudit(bool shields = false) : shields_(shields) { mem().PushAudit(this); }
    ~ReadAudit() { mem().PopAudit(this); }
    ReadAudit(const ReadAudit&) = delete;
    ReadAudit& operator=(const ReadAudit&) = delete;

    // One read (or range relied on): whether a dump record wrote a byte of
    // it, the lost ranges it met, and whether records of unknown place were
    // dropped.
    void Note(uint32_t address, uint64_t size, bool written, const std::vector<AddressRange>& lost, bool unplaced);

    // Bytes a read met that no dump record wrote.
    void NoteUnwritten(const AddressRange& range);

    // True when nothing read was lost and, where the result needs it, a dump
    // record wrote some of the memory it read or relied on.
    bool Sound(bool needs_written = false) const;
    // Sound; else prints ERR "<prefix>not confirmed: <subject>; <cause>" in
    // place of the result's verdict, marks the run, and returns false.
    bool Confirms(const char* prefix, const std::string& subject, bool needs_written = false) const;

    // For a finding of damage: true when dump records wrote every byte read
    // and none was lost; else prints ERR "<prefix>not confirmed: <subject>;
    // <cause>" in place of the finding (the dump ends before, or lacks, the
    // bytes the reads met unwritten), marks the run, and returns false.
    bool Upholds(const char* prefix, const std::string& subject) const;

    bool shields() const { return shields_; }

private:
    bool shields_;
    std::set<AddressRange> lost_;
    bool unplaced_ = false;
    bool written_ = false;
    uint64_t low_ = UINT64_MAX, high_ = 0;  // what was read or relied on
    AddressRange unwritten_{UINT64_MAX, 0};  // from the first to the last unwritten byte read
};

// True when a dump record wrote a byte of the range a check needs; else
// prints ERR "<prefix>not confirmed: <subject>; no record of the dump gave
// @[begin..end)" (or the lost ranges it holds), marks the run, and returns
// false.
bool dump_gave(const char* prefix, const std::string& subject, uint32_t address, uint64_t size);

// True when dump records wrote every byte of the range and none was lost;
// else prints ERR "<prefix>not confirmed: <subject>; <cause>" naming the
// parts of the range the dump lost or did not give, marks the run, and
// returns false.
bool dump_gave_whole(const char* prefix, const std::string& subject, uint32_t address, uint64_t size);

// The text of a result's format and arguments, for the subjects above.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When results of the run were not confirmed for want of the dump's memory:
// prints what the dump lacked (the lost ranges read, the records of unknown
// place) as ERR lines and returns true.
bool report_unconfirmed_results();

}  // namespace elfscope
