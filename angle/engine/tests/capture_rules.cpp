// The side-by-side rules (see capture_rules.h).
#include "capture_rules.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace CaptureRules {

namespace {

// At most this many example lines are kept per rule; the counts keep growing past it.
constexpr size_t kExamples = 12;

bool SameDirection(const Reading& a, const Reading& b)
{
    // Azimuths are compared on the circle: 359 and 1 are 2 degrees apart, not 358.
    return std::fabs(std::remainder(a.azimuth - b.azimuth, 360.0)) < kSameDeg &&
           std::fabs(a.elevation - b.elevation) < kSameDeg;
}

std::string Describe(const Reading& r, double error)
{
    std::ostringstream o;
    o.precision(4);
    if (r.rc != 0)
        o << "rc " << r.rc;
    else
        o << "ok az " << r.azimuth << " el " << r.elevation << " (" << error << " deg off)";
    return o.str();
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p)
{
    // Nearest rank: rank ceil(p·n), clamped to 1..n. 5 sorted errors at p 0.5 give rank 3, the
    // middle one; 10 at p 0.95 give rank 10, the largest.
    if (sorted.empty())
        return NAN;
    size_t rank = (size_t)std::ceil(p * (double)sorted.size());
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

std::string Figures(long n, long ok, std::vector<double> errors)
{
    // Taken by value, so sorting here leaves the row's list as it was.
    std::sort(errors.begin(), errors.end());
    char text[96];
    if (errors.empty()) {
        std::snprintf(text, sizeof text, "%4ld/%-4ld %5s %5s %5s %4s", ok, n, "-", "-", "-", "-");
        return text;
    }
    // Counts errors strictly greater than kFarDeg, the same test that rule 2 uses.
    const long far = (long)(errors.end() - std::upper_bound(errors.begin(), errors.end(), kFarDeg));
    std::snprintf(text, sizeof text, "%4ld/%-4ld %5.1f %5.1f %5.1f %4ld", ok, n, Percentile(errors, 0.5),
                  Percentile(errors, 0.95), errors.back(), far);
    return text;
}

}  // namespace

const char* Name(int rule)
{
    switch (rule) {
    case kKeepsDirection: return "1 sound capture read ok within 15 deg keeps its direction";
    case kNoNewFar: return "2 no capture newly ok beyond 15 deg";
    case kDamagedNotOk: return "3 no damaged capture ok";
    case kNoChannelIsBadInput: return "4 a channel without frequency is bad input (1)";
    }
    return "?";
}

Judgement Judge(const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell, const CapturePlan::Drawn& d,
                const Reading& base, const Reading& now)
{
    using CapturePlan::Group;
    Judgement j;
    // An error is computed only for an ok read; a refused read has none.
    if (base.rc == 0)
        j.base_error = CapturePlan::Error(set, d, base.azimuth, base.elevation);
    if (now.rc == 0)
        j.now_error = CapturePlan::Error(set, d, now.azimuth, now.elevation);
    const bool base_near = base.rc == 0 && j.base_error <= kFarDeg;
    const bool base_far = base.rc == 0 && j.base_error > kFarDeg;
    // Rule 1 applies only to sound cells whose baseline read ok within kFarDeg. The new read must
    // also be ok and lie within kSameDeg in both azimuth and elevation.
    if (cell.group == Group::Sound && base_near)
        j.broken[kKeepsDirection] = now.rc != 0 || !SameDirection(base, now);
    // Rule 2 holds in every group: a new read beyond kFarDeg breaks it unless the baseline read
    // was already far. A baseline refusal does not excuse it.
    j.broken[kNoNewFar] = now.rc == 0 && j.now_error > kFarDeg && !base_far;
    // Rule 3 is broken by any ok read of a damaged capture, however close to the truth. Rule 4
    // requires a channel capture to return exactly 1; 0 or any other code breaks it.
    j.broken[kDamagedNotOk] = cell.group == Group::Damaged && now.rc == 0;
    j.broken[kNoChannelIsBadInput] = cell.group == Group::Channel && now.rc != 1;
    return j;
}

Tally::Row& Tally::RowOf(const std::string& set, const CapturePlan::Cell& cell)
{
    // Rows are found through index_ by set and cell and kept in order of first appearance. The
    // returned reference points into rows_, so it holds only until a new row is pushed.
    const std::string key = set + "\t" + cell.key;
    const auto it = index_.find(key);
    if (it != index_.end())
        return rows_[it->second];
    index_[key] = rows_.size();
    Row row;
    row.set = set;
    row.cell = cell.key;
    row.group = cell.group;
    rows_.push_back(row);
    return rows_.back();
}

void Tally::Add(const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell, int index,
                const CapturePlan::Drawn& d, const Reading& base, const Reading& now, const Judgement& j)
{
    Row& row = RowOf(set.name, cell);
    // On each side, ok always equals the size of errors, since both grow only for rc 0.
    ++captures_;
    ++row.n;
    if (base.rc == 0) {
        ++row.base.ok;
        row.base.errors.push_back(j.base_error);
    }
    if (now.rc == 0) {
        ++row.now.ok;
        row.now.errors.push_back(j.now_error);
    }
    for (int r = 0; r < kRules; ++r) {
        if (!j.broken[r])
            continue;
        ++row.broken[r];
        ++broken_[r];
        if (examples_[r].size() >= kExamples)
            continue;
        // Each example records what redraws the capture (set, cell key and index) with its setup,
        // the first truth and both reads.
        const CaptureModel::Setup& s = d.setup;
        std::ostringstream o;
        o.precision(4);
        o << "[" << set.name << "] " << cell.key << " #" << index << ": " << CaptureModel::Name(s.layout)
          << " channel " << s.channel << ", slot " << s.slot_duration << " us, pattern " << s.pattern_index
          << ", SNR " << s.snr_db << " dB, " << s.snapshots << " snapshots, truth az " << d.truths[0].first
          << " el " << d.truths[0].second << "; before: " << Describe(base, j.base_error)
          << "; now: " << Describe(now, j.now_error);
        examples_[r].push_back(o.str());
    }
}

std::string Tally::Examples(int rule) const
{
    std::string out;
    for (const auto& e : examples_[rule])
        out += "  " + e + "\n";
    return out;
}

void Tally::Print(std::FILE* out, bool per_cell) const
{
    std::fprintf(out,
                 "reads ok of captures, their error from the truth in degrees (median, 95th percentile,"
                 " worst) and how many lie beyond %g; broken rules 1-4\n",
                 kFarDeg);
    const auto line = [&](const std::string& a, const std::string& b, long n, const Side& base,
                          const Side& now, const long* broken) {
        std::fprintf(out, "%-12s %-26s | %s | %s | %5ld %5ld %5ld %5ld\n", a.c_str(), b.c_str(),
                     Figures(n, base.ok, base.errors).c_str(), Figures(n, now.ok, now.errors).c_str(),
                     broken[0], broken[1], broken[2], broken[3]);
    };
    const auto head = [&](const char* title) {
        std::fprintf(out, "\n%s\n%-12s %-26s | %-32s | %-32s | %5s %5s %5s %5s\n", title, "set", "",
                     "before:   ok    med   p95 worst  far", "now:      ok    med   p95 worst  far", "r1",
                     "r2", "r3", "r4");
    };
    // The rows summed by a second column made from each row (rows it gives
    // no text to are left out), in the order of first appearance.
    const auto sums = [&](const char* title, const std::function<std::string(const Row&)>& column) {
        // Each sum is keyed by set plus column text, so option sets are never merged. order keeps
        // first appearance, which the map's sorted keys would lose.
        struct Sum {
            long n = 0, broken[kRules] = {};
            Side base, now;
        };
        std::map<std::string, Sum> by;
        std::vector<std::string> order;
        for (const Row& row : rows_) {
            const std::string c = column(row);
            if (c.empty())
                continue;
            const std::string key = row.set + "\t" + c;
            if (!by.count(key))
                order.push_back(key);
            Sum& sum = by[key];
            sum.n += row.n;
            // Pools base and now alike: ok counts add and error lists are joined, so the
            // percentiles run over all pooled captures rather than over row figures.
            for (auto [from, into] :
                 {std::make_pair(&row.base, &sum.base), std::make_pair(&row.now, &sum.now)}) {
                into->ok += from->ok;
                into->errors.insert(into->errors.end(), from->errors.begin(), from->errors.end());
            }
            for (int r = 0; r < kRules; ++r)
                sum.broken[r] += row.broken[r];
        }
        head(title);
        for (const auto& key : order) {
            const Sum& sum = by.at(key);
            const size_t tab = key.find('\t');
            line(key.substr(0, tab), key.substr(tab + 1), sum.n, sum.base, sum.now, sum.broken);
        }
    };
    // With per_cell, every row is printed and the two sound summaries follow. The per-group
    // summary and the rule totals are printed in both cases.
    if (per_cell) {
        head("per cell");
        for (const Row& row : rows_)
            line(row.set, row.cell, row.n, row.base, row.now, row.broken);
        // Sound cells ("snr<dB>/n<snapshots>/<imperfection>") by imperfection
        // (every SNR and snapshot count), and by SNR and snapshots (every
        // imperfection).
        const auto split = [](const Row& row) {
            // Position of the second slash of a sound key, which parts SNR and snapshots from the
            // imperfection even when the imperfection holds a slash: "snr8/n16/iq1.5/10" splits
            // into "snr8/n16" and "iq1.5/10". Other groups give npos and so no summary row.
            return row.group == CapturePlan::Group::Sound ? row.cell.find('/', row.cell.find('/') + 1)
                                                          : std::string::npos;
        };
        sums("sound captures per imperfection", [&](const Row& row) {
            const size_t at = split(row);
            return at == std::string::npos ? std::string() : row.cell.substr(at + 1);
        });
        sums("sound captures per SNR and snapshots", [&](const Row& row) {
            const size_t at = split(row);
            return at == std::string::npos ? std::string() : row.cell.substr(0, at);
        });
    }
    sums("per option set and group",
         [](const Row& row) { return std::string(CapturePlan::Name(row.group)); });
    // captures_ counts every capture added, whether or not it broke a rule.
    std::fprintf(out, "\n%ld captures; broken rules:\n", captures_);
    for (int r = 0; r < kRules; ++r)
        std::fprintf(out, "  %-58s %ld\n", Name(r), broken_[r]);
    // Only rules broken at least once print examples, up to kExamples each.
    for (int r = 0; r < kRules; ++r) {
        if (!examples_[r].empty())
            std::fprintf(out, "\nexamples of rule %s:\n%s", Name(r), Examples(r).c_str());
    }
}

}  // namespace CaptureRules
