// Whether a check's result stands on memory the dumps gave: every byte its
// reads met is given or left out (Mem::UnknownIn), nothing unknown.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mem.h"

namespace elfscope {

// Learns what the reads of the image meet while it lives (audits nest: a
// read is noted by the innermost audit and those around it).
class ReadAudit {
public:
    // A shielding audit keeps the reads in its life from the audits around it
    // (what is only printed is no part of their results).
    explicit ReadAudit(bool shields = false) : shields_(shields) { mem().PushAudit(this); }
    ~ReadAudit() { mem().PopAudit(this); }
    ReadAudit(const ReadAudit&) = delete;
    ReadAudit& operator=(const ReadAudit&) = delete;

    // The unknown bytes one read met.
    void Note(const std::vector<UnknownRun>& unknown);

    // True when every byte the reads met was given or left out.
    bool Sound() const { return lost_.empty() && spans_.empty(); }
    // Sound; else prints ERR "<prefix>not confirmed: <subject>; <cause>" in
    // place of the result (an OK line or a finding of damage alike), marks
    // the run, and returns false.
    bool Confirms(const char* prefix, const std::string& subject) const;

    bool shields() const { return shields_; }

private:
    // The one cause told, the first of these that holds: the lost ranges,
    // records of unknown place, where the dump ends, what no record gave.
    std::string Cause() const;

    bool shields_;
    // The unknown bytes met: the lost ranges whole, and for each other cause
    // the span from the first to the last byte met.
    std::set<AddressRange> lost_;
    LineRef lost_line_;  // the first line that lost a byte met
    std::vector<UnknownRun> spans_;
};

// Reads the range (a whole structure a result rests on; the audits around
// are shielded from it): true when the dump holds every byte of it, given or
// left out; else prints ERR "<prefix>not confirmed: <subject>; <cause>"
// naming the unknown part, marks the run, and returns false. Nothing is said
// of a range outside the image (its typed reads fail).
bool dump_holds(const char* prefix, const std::string& subject, uint32_t address, uint64_t size);

// The text of a result's format and arguments, for the subjects above.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When results of the run were not confirmed: prints what the dump lacked
// (the lost ranges read, the records of unknown place, memory it did not
// hold) or that it did not fit the application, as ERR lines, and returns true.
bool report_unconfirmed_results();

}  // namespace elfscope
