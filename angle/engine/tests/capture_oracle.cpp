// The side-by-side oracle's tool: reads the plan's captures with any build of
// the engine into a reads file, and compares two reads files by the rules of
// capture_rules.h, printing the table per cell.
//
//   capture_oracle read LIBRARY OUT [--shard K/N] [--group G] [--sample]
//   capture_oracle merge OUT IN...
//   capture_oracle compare BASELINE READS [--group G]
//   capture_oracle line SET CELL INDEX
//
// "read" opens LIBRARY (a libanglelib.so) and writes what it makes of every
// capture (of the cells K modulo N, of group G only, or of the CI sample);
// "merge" joins reads files in the plan's order; "compare" judges READS
// against BASELINE wherever both hold a reading and exits with 1 when a rule
// is broken; "line" prints the report line of one capture (the I and Q
// values for an aox_process call).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "capture_plan.h"
#include "capture_reads.h"
#include "capture_rules.h"
#include "capture_sweep.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: capture_oracle read LIBRARY OUT [--shard K/N] [--group G] [--sample]\n"
                 "       capture_oracle merge OUT IN...\n"
                 "       capture_oracle compare BASELINE READS [--group G]\n"
                 "       capture_oracle line SET CELL INDEX\n"
                 "groups: sound, damaged, far, channel\n");
    return 2;
}

bool ParseGroup(const std::string& name, CapturePlan::Group& g)
{
    for (auto candidate : {CapturePlan::Group::Sound, CapturePlan::Group::Damaged, CapturePlan::Group::Far,
                           CapturePlan::Group::Channel}) {
        if (name == CapturePlan::Name(candidate)) {
            g = candidate;
            return true;
        }
    }
    return false;
}

// The options after the positional arguments.
bool ParseSelection(int argc, char** argv, int from, CaptureSweep::Selection& s)
{
    bool sample = false;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sample") {
            sample = true;
        } else if (a == "--shard" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d/%d", &s.shard, &s.shards) != 2 || s.shards < 1 || s.shard < 0 ||
                s.shard >= s.shards)
                return false;
        } else if (a == "--group" && i + 1 < argc) {
            CapturePlan::Group g;
            if (!ParseGroup(argv[++i], g))
                return false;
            s.groups.push_back(g);
        } else {
            return false;
        }
    }
    if (sample) {
        const CaptureSweep::Selection rates = CaptureSweep::Sample();
        for (size_t g = 0; g < std::size(rates.one_in); ++g)
            s.one_in[g] = rates.one_in[g];
    }
    return true;
}

int Read(int argc, char** argv)
{
    CaptureSweep::Selection s;
    if (argc < 4 || !ParseSelection(argc, argv, 4, s))
        return Usage();
    EngineBinding::Library library(argv[2]);
    CaptureReads::Table table;
    CaptureSweep::Run(library, s,
                      [&](const CapturePlan::OptionSet& set, const CapturePlan::Cell& cell, int index,
                          const CapturePlan::Drawn&, const EngineBinding::Reading& r) {
                          auto& reads = table[CaptureReads::Key(set.name, cell.key)];
                          if (reads.size() <= (size_t)index)
                              reads.resize((size_t)index + 1);
                          reads[(size_t)index] = r;
                      });
    CaptureReads::Save(argv[3], table);
    return 0;
}

int Merge(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    CaptureReads::Table all;
    for (int i = 3; i < argc; ++i) {
        for (auto& [key, reads] : CaptureReads::Load(argv[i])) {
            auto& into = all[key];
            if (into.size() < reads.size())
                into.resize(reads.size());
            for (size_t k = 0; k < reads.size(); ++k) {
                if (reads[k].rc != -1)
                    into[k] = reads[k];
            }
        }
    }
    CaptureReads::Save(argv[2], all);
    return 0;
}

int Compare(int argc, char** argv)
{
    CaptureSweep::Selection s;
    if (argc < 4 || !ParseSelection(argc, argv, 4, s) || s.shards > 1)
        return Usage();
    const CaptureReads::Table base = CaptureReads::Load(argv[2]);
    const CaptureReads::Table now = CaptureReads::Load(argv[3]);
    CaptureRules::Tally tally;
    long missing = 0;
    for (const auto& set : CapturePlan::OptionSets()) {
        const auto& cells = CapturePlan::Cells();
        for (size_t place = 0; place < cells.size(); ++place) {
            const auto& cell = cells[place];
            const std::string key = CaptureReads::Key(set.name, cell.key);
            for (int index = 0; index < cell.count; ++index) {
                if (!CaptureSweep::Selected(s, set, cell, place, index))
                    continue;
                const auto r = CaptureReads::Find(now, key, index);
                if (r.rc == -1)
                    continue;
                const auto b = CaptureReads::Find(base, key, index);
                if (b.rc == -1) {
                    ++missing;
                    continue;
                }
                const auto d = CapturePlan::Draw(set, cell, index);
                tally.Add(set, cell, index, d, b, r, CaptureRules::Judge(set, cell, d, b, r));
            }
        }
    }
    tally.Print(stdout, true);
    if (missing)
        std::printf("\n%ld captures have no baseline reading\n", missing);
    for (int rule = 0; rule < CaptureRules::kRules; ++rule) {
        if (tally.Broken(rule))
            return 1;
    }
    return missing ? 1 : 0;
}

int Line(int argc, char** argv)
{
    if (argc != 5)
        return Usage();
    for (const auto& set : CapturePlan::OptionSets()) {
        if (set.name != argv[2])
            continue;
        for (const auto& cell : CapturePlan::Cells()) {
            if (cell.key != argv[3])
                continue;
            const int index = std::atoi(argv[4]);
            const auto d = CapturePlan::Draw(set, cell, index);
            const auto c = CaptureModel::Make(d.setup);
            std::printf("options:");
            for (const auto& w : set.words)
                std::printf(" %s", w.c_str());
            std::printf("\ntruth: az %.2f el %.2f\n", d.truths[0].first, d.truths[0].second);
            if (c.layout != CaptureModel::Layout::Raw) {
                std::printf("%s\n", c.line.c_str());
                return 0;
            }
            std::printf("aox_process: pattern %d, channel %d, slot %d, rssi %d, %zu samples:",
                        c.pattern_index, c.channel, c.slot_duration, c.rssi, c.raw.size() / 2);
            for (int8_t v : c.raw)
                std::printf(" %d", v);
            std::printf("\n");
            return 0;
        }
    }
    std::fprintf(stderr, "no such set and cell\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    try {
        const std::string command = argv[1];
        if (command == "read")
            return Read(argc, argv);
        if (command == "merge")
            return Merge(argc, argv);
        if (command == "compare")
            return Compare(argc, argv);
        if (command == "line")
            return Line(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "capture_oracle: %s\n", e.what());
        return 2;
    }
    return Usage();
}
