/*
 * Decides whether a check's result rests on bytes the dump really gave. Each ReadAudit registers
 * with the image while it lives, and the image passes each read's unknown runs to Note. Sound and
 * Confirms then judge the result, and Confirms writes the reason when it fails. A failed Confirms
 * marks the whole run unconfirmed, and report_unconfirmed_results later prints a summary from the
 * image's run-wide flags. dump_holds wraps one whole-structure read in a shielding audit.
 */
#include "read_audit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "log.h"

namespace elfscope {

namespace {

std::string range_text(const AddressRange& r) {
    return format_text("@[%08llx..%08llx)", static_cast<unsigned long long>(r.begin),
                       static_cast<unsigned long long>(r.end));
}

// "@[a..b)", "@[a..b), @[c..d)", up to a few ranges and then how many more.
std::string ranges_text(const std::set<AddressRange>& ranges) {
    // With six ranges, four are printed followed by " and 2 more".
    constexpr size_t kShown = 4;
    std::string text;
    size_t shown = 0;
    for (const AddressRange& r : ranges) {
        if (shown == kShown) break;
        text += (shown++ == 0 ? "" : ", ") + range_text(r);
    }
    if (ranges.size() > kShown) text += format_text(" and %zu more", ranges.size() - kShown);
    return text;
}

// Neighbouring dropped records make one range; the line that lost its
// first byte is named.
std::string dropped_text(LineRef first) {
    // An unset LineRef names no line.
    return first ? " (records dropped at loading, first at " + mem().LineText(first) + ")"
                 : std::string(" (records dropped at loading)");
}

}  // namespace

std::string format_text(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void ReadAudit::Note(const std::vector<UnknownRun>& unknown) {
    for (const UnknownRun& run : unknown) {
        if (run.cause == Unknown::Lost) {
            lost_.insert(run.range);
            // Of all lost runs met, the line kept is the one lowest in LineRef order.
            if (run.line && (!lost_line_ || run.line < lost_line_)) lost_line_ = run.line;
            continue;
        }
        // Other causes each keep a single covering span: [0x10,0x20) and then [0x40,0x50) with the
        // same cause become [0x10,0x50).
        auto span =
            std::find_if(spans_.begin(), spans_.end(), [&](const UnknownRun& s) { return s.cause == run.cause; });
        if (span == spans_.end())
            spans_.push_back(run);
        else
            span->range = {std::min(span->range.begin, run.range.begin), std::max(span->range.end, run.range.end)};
    }
}

std::string ReadAudit::Cause() const {
    // Lost ranges take priority over every other cause.
    if (!lost_.empty()) return "the dump lost " + ranges_text(lost_) + dropped_text(lost_line_);
    for (Unknown cause : {Unknown::Unplaced, Unknown::CutOff, Unknown::NotEntered}) {
        auto span = std::find_if(spans_.begin(), spans_.end(), [&](const UnknownRun& s) { return s.cause == cause; });
        if (span == spans_.end()) continue;
        if (cause == Unknown::Unplaced)
            return "the dump dropped records whose addresses are unknown (" + mem().unplaced_reason() + ")";
        return (cause == Unknown::CutOff ? "the dump ends before " : "no record of the dump gave ") +
               range_text(span->range);
    }
    return std::string();
}

bool ReadAudit::Confirms(const char* prefix, const std::string& subject) const {
    if (Sound()) return true;
    LOG_ERR("%snot confirmed: %s; %s", prefix, subject.c_str(), Cause().c_str());
    // This mark is what makes report_unconfirmed_results print at the end.
    mem().set_unconfirmed();
    return false;
}

bool dump_holds(const char* prefix, const std::string& subject, uint32_t address, uint64_t size) {
    // The audit must exist before the read so it can see it. Shielding keeps this read out of the
    // audits around it.
    ReadAudit audit(true);
    mem().Read(address, size);
    return audit.Confirms(prefix, subject);
}

bool report_unconfirmed_results() {
    const Mem& image = mem();
    if (!image.unconfirmed()) return false;
    const char* lead = "not every result above is confirmed";
    const std::set<AddressRange>& lost = image.lost_reads();
    if (!lost.empty())
        LOG_ERR("%s: some read %s, which the dump lost%s", lead, ranges_text(lost).c_str(),
                dropped_text(image.lost_reads_line()).c_str());
    if (image.unplaced_records() > 0)
        LOG_ERR("%s: the dump dropped %llu records whose addresses are unknown (%s)", lead,
                static_cast<unsigned long long>(image.unplaced_records()), image.unplaced_reason().c_str());
    if (image.misfit()) LOG_ERR("%s: the dump does not fit the application", lead);
    if (image.unexplained()) LOG_ERR("%s: the dump and the application do not tell them", lead);
    // The general "lacks memory" line is printed only when no specific cause above applies, except
    // that an unknown read still prints it alongside "do not tell".
    if (lost.empty() && image.unplaced_records() == 0 && !image.misfit() &&
        (image.read_unknown() || !image.unexplained()))
        LOG_ERR("%s: the dump lacks memory they need", lead);
    return true;
}

}  // namespace elfscope
