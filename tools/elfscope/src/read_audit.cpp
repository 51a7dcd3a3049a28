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

// Neighbouring dropped records make one range.
const char kDropped[] = " (records dropped at loading)";

std::string lost_cause(const std::set<AddressRange>& lost) { return "the dump lost " + ranges_text(lost) + kDropped; }

// Unwritten bytes after which the dump gives nothing more of their region
// (a log cut short), or a range it lacks.
std::string unwritten_cause(const std::set<AddressRange>& ranges) {
    const AddressRange& first = *ranges.begin();
    for (const auto& r : mem().regions()) {
        uint64_t end = static_cast<uint64_t>(r->base) + r->size;
        if (first.begin < r->base || first.begin >= end) continue;
        if (!mem().AnyWritten(static_cast<uint32_t>(first.begin), end - first.begin))
            return "the dump ends before " + range_text(first);
    }
    return "no record of the dump gave " + ranges_text(ranges);
}

const char kUnplacedCause[] = "the dump dropped records whose addresses are unknown (after a damaged extended address)";

// The error line in place of a result, and the run marked; always false.
bool not_confirmed(const char* prefix, const std::string& subject, const std::string& cause,
                   const std::vector<AddressRange>& lost = {}) {
    LOG_ERR("%snot confirmed: %s; %s", prefix, subject.c_str(), cause.c_str());
    mem().set_unconfirmed(lost);
    return false;
}

}  // namespace

std::string format_text(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void ReadAudit::Note(uint32_t address, uint64_t size, bool written, const std::vector<AddressRange>& lost,
                     bool unplaced) {
    lost_.insert(lost.begin(), lost.end());
    unplaced_ = unplaced_ || unplaced;
    written_ = written_ || written;
    if (size == 0) return;
    low_ = std::min<uint64_t>(low_, address);
    high_ = std::max<uint64_t>(high_, static_cast<uint64_t>(address) + size);
}

void ReadAudit::NoteUnwritten(const AddressRange& range) {
    unwritten_.begin = std::min(unwritten_.begin, range.begin);
    unwritten_.end = std::max(unwritten_.end, range.end);
}

bool ReadAudit::Upholds(const char* prefix, const std::string& subject) const {
    if (!Confirms(prefix, subject)) return false;
    if (unwritten_.begin >= unwritten_.end) return true;
    return not_confirmed(prefix, subject, unwritten_cause({unwritten_}));
}

bool dump_gave_whole(const char* prefix, const std::string& subject, uint32_t address, uint64_t size) {
    std::vector<AddressRange> lost = mem().LostIn(address, size);
    std::vector<AddressRange> unwritten = mem().UnwrittenIn(address, size);
    if (lost.empty() && unwritten.empty()) return true;
    return not_confirmed(prefix, subject,
                         !lost.empty() ? lost_cause({lost.begin(), lost.end()})
                                       : unwritten_cause({unwritten.begin(), unwritten.end()}),
                         lost);
}

bool ReadAudit::Sound(bool needs_written) const {
    if (!lost_.empty() || unplaced_) return false;
    // A result that read nothing stands on nothing the dump could lack.
    return !needs_written || written_ || low_ >= high_;
}

bool ReadAudit::Confirms(const char* prefix, const std::string& subject, bool needs_written) const {
    if (Sound(needs_written)) return true;
    std::string cause = !lost_.empty() ? lost_cause(lost_)
                        : unplaced_    ? kUnplacedCause
                                       : "no record of the dump gave " + range_text({low_, high_});
    return not_confirmed(prefix, subject, cause);
}

bool dump_gave(const char* prefix, const std::string& subject, uint32_t address, uint64_t size) {
    if (size == 0 || mem().AnyWritten(address, size)) return true;
    std::vector<AddressRange> lost = mem().LostIn(address, size);
    std::string cause =
        !lost.empty() ? lost_cause({lost.begin(), lost.end()})
                      : "no record of the dump gave " + range_text({address, static_cast<uint64_t>(address) + size});
    return not_confirmed(prefix, subject, cause, lost);
}

bool report_unconfirmed_results() {
    const Mem& image = mem();
    if (!image.unconfirmed()) return false;
    const char* lead = "not every result above is confirmed";
    const std::set<AddressRange>& lost = image.lost_reads();
    if (!lost.empty()) LOG_ERR("%s: some read %s, which the dump lost%s", lead, ranges_text(lost).c_str(), kDropped);
    if (image.unplaced_records() > 0)
        LOG_ERR("%s: the dump dropped %llu records whose addresses are unknown (after a damaged extended address)",
                lead, static_cast<unsigned long long>(image.unplaced_records()));
    if (lost.empty() && image.unplaced_records() == 0) LOG_ERR("%s: the dump lacks memory they need", lead);
    return true;
}

}  // namespace elfscope
