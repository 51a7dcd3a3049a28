// The engine's quality check over damaged captures (capture_damage.h holds
// the generator, the edge of "carries the tone" and the direction bound).
// Every option set parses into its own contexts through the aox_ interface;
// each base capture goes intact to one context and damaged to another.
//
// CI runs a seeded sample: per option set one base capture (the layouts in
// turn), every form once on a part drawn at random, the attenuation and the
// detuning twice at random depths. With ANGLELIB_FULL_SWEEP=1 in the
// environment (capture_quality_sweep.sh) every option set gets
// ANGLELIB_SWEEP_BASES (default 4) base captures in every layout, every form
// on every part, the attenuation in 0.5 dB steps from -6 to 60 dB and the
// detuning in steps of half the period's slope noise from 0 to 16 of it; the
// counts per form, part, layout and option set are printed, with a few
// examples of each fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "aox.h"
#include "capture_damage.h"

using namespace CaptureDamage;

namespace {

constexpr AngleSynth::Layout kLayouts[] = {AngleSynth::Layout::Pro, AngleSynth::Layout::Cte,
                                           AngleSynth::Layout::Acte, AngleSynth::Layout::Ext};

// An engine context parsed from an option set's words.
class Engine {
public:
    explicit Engine(const OptionSet& set) : words_(set.words)
    {
        std::vector<char*> argv;
        for (auto& w : words_)
            argv.push_back(w.data());
        ctx_ = aox_ctx_init((unsigned)argv.size(), argv.data());
        if (ctx_ && !set.subarray.empty()) {
            const std::string command = "CMD:subarray " + set.subarray;
            float az = 0, el = 0;
            command_rc_ = aox_ctx_process_base64(ctx_, command.c_str(), nullptr, &az, &el);
        }
    }
    ~Engine() { aox_ctx_finalize(ctx_); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Ready() const { return ctx_ != nullptr && (command_rc_ == -1 || command_rc_ == AOX_COMMAND); }
    Answer Run(const std::string& line)
    {
        Answer a;
        char address[AOX_ADDRESS_SIZE] = {};
        a.rc = aox_ctx_process_base64_qa(ctx_, line.c_str(), address, &a.azimuth, &a.elevation, &a.quality,
                                         &a.quality2);
        return a;
    }

private:
    std::vector<std::string> words_;
    Context* ctx_ = nullptr;
    int command_rc_ = -1;
};

// Counts of one cell of a table.
struct Cell {
    long cases = 0, ok = 0, faults = 0;
    long by_fault[5] = {};
    long refused_carrying = 0;  // result 2 for a capture that carries the tone (allowed)
    double worst_error = 0;     // largest direction error among the faults
    double worst_quality = 0;   // largest quality among the faults
    long compared = 0;          // directions compared
    double worst_compared = 0;  // largest error among them
};

void Add(Cell& c, Verdict v, Fault f, const Answer& damaged, double error, bool compared)
{
    if (compared) {
        ++c.compared;
        c.worst_compared = std::max(c.worst_compared, error);
    }
    ++c.cases;
    c.ok += damaged.rc == 0;
    if (v == Verdict::Carries && damaged.rc == 2)
        ++c.refused_carrying;
    if (f == Fault::None)
        return;
    ++c.faults;
    ++c.by_fault[(int)f];
    if (!std::isnan(error))
        c.worst_error = std::max(c.worst_error, error);
    c.worst_quality = std::max(c.worst_quality, (double)damaged.quality);
}

struct Tally {
    long cases = 0, faults = 0;
    std::map<std::string, Cell> by_set_form, by_form_target, by_layout_form, by_set;
    std::map<std::string, Cell> apart;                 // per form and part: captures that read as the tone
    std::map<std::string, Cell> intact;                // per option set: the intact captures
    std::map<std::string, double> intact_worst_truth;  // per option set: intact vs the true direction
    std::map<std::string, int> examples;               // per option set and form: examples printed
    std::map<int, Cell>
        no_tone_depth;  // attenuated captures without the tone, by the weakest part (6 dB bins)
    std::vector<std::string> set_order;
    long control_cases = 0, control_ok = 0;
};

// The form's column: the attenuation is split by what it leaves of the tone.
std::string Column(const Damage& d, Verdict v)
{
    if (d.form != Form::Attenuated)
        return Name(d.form);
    return std::string("att ") + (v == Verdict::NoTone ? "no tone" : v == Verdict::Band ? "band" : "carries");
}

std::string Describe(const OptionSet& set, const Capture& cap, const Damage& d, Verdict v, double weakest,
                     const Answer& intact, const Answer& damaged, double error)
{
    const Base& b = cap.base();
    std::ostringstream o;
    o.precision(4);
    o << "[" << set.name << "] " << Name(b.layout) << ", " << Name(d.form) << " on " << Name(d.target);
    if (!d.antennas.empty()) {
        o << " (antennas";
        for (uint8_t a : d.antennas)
            o << " " << (int)a;
        o << ")";
    }
    if (d.form == Form::Attenuated)
        o << ", tone " << -d.attenuation_db << " dB (weakest part " << weakest << " dB)";
    if (d.form == Form::Detuned)
        o << ", moved " << d.detune_sigmas << " times the period's slope noise";
    if (d.form == Form::Constant || d.form == Form::DcNoise)
        o << ", constant " << 20 * std::log10(std::abs(d.constant)) << " dB";
    if (d.form == Form::DcNoise)
        o << ", noise " << d.dc_noise_db << " dB";
    o << "; " << Name(v) << "\n    capture: az " << b.azimuth_deg << " el " << b.elevation_deg << ", SNR "
      << b.snr_db << " dB, " << b.snapshots << " snapshots, channel " << b.channel << ", slot "
      << b.slot_duration << " us, pattern " << b.pattern_index << ", offset " << b.offset_hz << " Hz, seed "
      << b.seed << "\n    intact: rc " << intact.rc << " az " << intact.azimuth << " el " << intact.elevation
      << " quality " << intact.quality << " quality2 " << intact.quality2 << "\n    damaged: rc "
      << damaged.rc << " az " << damaged.azimuth << " el " << damaged.elevation << " quality "
      << damaged.quality << " quality2 " << damaged.quality2;
    if (!std::isnan(error))
        o << ", " << error << " degrees from the intact direction";
    return o.str();
}

Base DrawBase(const OptionSet& set, AngleSynth::Layout layout, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    AngleSynth::SynthOptions probe;
    probe.array = set.array;
    const int length = (int)AngleSynth::PlaneWaveSynth(probe).Pattern().size();
    Base b;
    b.layout = layout;
    b.azimuth_deg = 360.0 * unit(rng);
    b.elevation_deg = 90.0 * unit(rng);
    b.channel = (int)(rng() % 37);
    b.slot_duration = rng() % 2 ? 1 : 2;
    // Up to what the layout's count holds (255 samples; 64 snapshots for "PRO"),
    // half of the captures at the 74 samples a 160 us tone gives.
    const int most = layout == AngleSynth::Layout::Pro ? 64 : (255 - 8) / length;
    const int usual = std::clamp(74 / length, set.min_snapshots, most);
    b.snapshots = rng() % 2 ? usual : set.min_snapshots + (int)(rng() % (most - set.min_snapshots + 1));
    b.pattern_index = set.array == "4x4" ? (int)(rng() % 2) : 0;
    // Half at the usual 200-300 kHz; the rest anywhere within 450 kHz either
    // way, a half of them within 120 kHz, where the tone nears the DC.
    const double sign = rng() % 2 ? 1.0 : -1.0;
    switch (rng() % 4) {
    case 0: b.offset_hz = sign * 120e3 * unit(rng); break;
    case 1: b.offset_hz = sign * (120e3 + 330e3 * unit(rng)); break;
    default: b.offset_hz = 250e3 + 100e3 * (unit(rng) - 0.5); break;
    }
    b.snr_db = kSnrLowDb + (kSnrHighDb - kSnrLowDb) * unit(rng);
    b.seed = rng();
    return b;
}

class Sweep {
public:
    explicit Sweep(bool full) : full_(full), rng_(full ? 20240611 : 61) {}

    void Run(const OptionSet& set, int index)
    {
        tally_.set_order.push_back(set.name);
        std::unique_ptr<Engine> intact_engine, damaged_engine;
        if (!set.fresh_context) {
            intact_engine = std::make_unique<Engine>(set);
            damaged_engine = std::make_unique<Engine>(set);
            ASSERT_TRUE(intact_engine->Ready() && damaged_engine->Ready()) << set.name;
        }
        const char* bases_text = std::getenv("ANGLELIB_SWEEP_BASES");
        const int bases = full_ ? (bases_text ? std::max(1, std::atoi(bases_text)) : 4) : 1;
        for (size_t l = 0; l < std::size(kLayouts); ++l) {
            if (!full_ && l != (size_t)index % std::size(kLayouts))
                continue;  // the sample takes one layout per option set, each in turn
            for (int n = 0; n < bases; ++n) {
                const Base base = DrawBase(set, kLayouts[l], rng_);
                const Capture cap(set, base);
                auto run = [&](std::unique_ptr<Engine>& kept, const std::string& line) {
                    if (kept)
                        return kept->Run(line);
                    Engine fresh(set);
                    EXPECT_TRUE(fresh.Ready()) << set.name;
                    return fresh.Run(line);
                };
                const Answer intact = run(intact_engine, cap.IntactLine());
                Record(set, cap, intact);
                for (const Damage& d : Plan(cap)) {
                    bool all_zero = false;
                    const std::string line = cap.DamagedLine(d, &all_zero);
                    const Answer damaged = run(damaged_engine, line);
                    double weakest = 0, error = NAN;
                    const Verdict v = cap.Judge(d, &weakest);
                    const Fault f = Check(set, d, v, all_zero, cap.ReadsAsIntact(d), intact, damaged, &error);
                    Count(set, cap, d, v, f, weakest, intact, damaged, error, line);
                }
            }
        }
    }

    const Tally& tally() const { return tally_; }

private:
    // The damages of one base capture. The whole sweep: every form on every
    // target twice (new random parts each time), the attenuation on every
    // target in 0.5 dB steps from -6 to 60 dB, the detuning on its targets in
    // steps of half the slope noise from 0 to 16 of it. The sample: every
    // form once on a random target, the attenuation and the detuning twice,
    // at random depths.
    std::vector<Damage> Plan(const Capture& cap)
    {
        std::vector<Damage> out;
        for (Form form : kForms) {
            if (!full_) {
                for (int k = 0; k < (form == Form::Attenuated || form == Form::Detuned ? 2 : 1); ++k) {
                    const Target target = form == Form::Detuned
                                              ? kDetuneTargets[rng_() % std::size(kDetuneTargets)]
                                              : kTargets[rng_() % std::size(kTargets)];
                    out.push_back(cap.Draw(form, target, rng_));
                }
                continue;
            }
            if (form == Form::Detuned) {
                for (Target target : kDetuneTargets) {
                    const Damage drawn = cap.Draw(form, target, rng_);
                    for (int step = 0; step <= 2 * (int)kMostDetuneSigmas; ++step) {
                        out.push_back(drawn);
                        out.back().detune_sigmas = std::copysign(0.5 * step, drawn.detune_sigmas);
                    }
                }
                continue;
            }
            for (Target target : kTargets) {
                if (form != Form::Attenuated) {
                    // Zeros and the repeated sample on a fixed part have nothing to draw.
                    const bool drawn = form != Form::Zeros && form != Form::Repeated;
                    const bool chosen = target == Target::OneAntenna || target == Target::SomeAntennas;
                    for (int k = 0; k < (drawn || chosen ? 2 : 1); ++k)
                        out.push_back(cap.Draw(form, target, rng_));
                    continue;
                }
                const Damage drawn = cap.Draw(form, target, rng_);
                for (int step = -12; step <= 120; ++step) {
                    out.push_back(drawn);
                    out.back().attenuation_db = 0.5 * step;
                }
            }
        }
        return out;
    }

    // The control of the rule: intact captures that carry the tone, of the
    // option sets whose directions are compared, are mostly read, and read
    // as the plane waves they are; a check that refused every capture would
    // otherwise pass.
    void Record(const OptionSet& set, const Capture& cap, const Answer& intact)
    {
        if (intact_log_)
            std::fprintf(intact_log_.get(), "%s\t%llu\t%d\t%.6g\t%.6g\n", set.name.c_str(),
                         (unsigned long long)cap.base().seed, intact.rc, intact.azimuth, intact.elevation);
        Cell& c = tally_.intact[set.name];
        ++c.cases;
        c.ok += intact.rc == 0;
        if (!set.compares_directions || cap.JudgeIntact() != Verdict::Carries)
            return;
        ++tally_.control_cases;
        if (intact.rc != 0)
            return;
        ++tally_.control_ok;
        if (!KnowsTruth(set))
            return;
        const Base& b = cap.base();
        const double e = Separation(set, b.azimuth_deg, b.elevation_deg, intact.azimuth, intact.elevation);
        double& worst = tally_.intact_worst_truth[set.name];
        worst = std::max(worst, e);
        EXPECT_LE(e, kBoundDeg) << "[" << set.name << "] intact capture from az " << b.azimuth_deg << " el "
                                << b.elevation_deg << " read as az " << intact.azimuth << " el "
                                << intact.elevation << ", SNR " << b.snr_db << " dB, seed " << b.seed;
    }

    void Count(const OptionSet& set, const Capture& cap, const Damage& d, Verdict v, Fault f, double weakest,
               const Answer& intact, const Answer& damaged, double error, const std::string& line)
    {
        ++tally_.cases;
        const bool compared = Compared(set, d, v, intact, damaged);
        const std::string column = Column(d, v);
        Add(tally_.by_set_form[set.name + "\t" + column], v, f, damaged, error, compared);
        Add(tally_.by_form_target[column + "\t" + Name(d.target)], v, f, damaged, error, compared);
        Add(tally_.by_layout_form[std::string(Name(cap.base().layout)) + "\t" + column], v, f, damaged, error,
            compared);
        Add(tally_.by_set[set.name], v, f, damaged, error, compared);
        if (v == Verdict::LooksLikeTone)
            Add(tally_.apart[std::string(Name(d.form)) + "\t" + Name(d.target)], v, f, damaged, error,
                compared);
        if (d.form == Form::Attenuated && v == Verdict::NoTone)
            Add(tally_.no_tone_depth[std::max(-60, (int)std::floor(weakest / 6.0) * 6)], v, f, damaged, error,
                compared);
        if (f == Fault::None)
            return;
        ++tally_.faults;
        // A few examples per option set and column (ANGLELIB_SWEEP_EXAMPLES
        // of them where it is set), the line of the first.
        const char* examples = std::getenv("ANGLELIB_SWEEP_EXAMPLES");
        int& shown = tally_.examples[set.name + "\t" + column];
        if (shown >= (examples ? std::atoi(examples) : full_ ? 2 : 1))
            return;
        ++shown;
        ADD_FAILURE() << Name(f) << ": " << Describe(set, cap, d, v, weakest, intact, damaged, error)
                      << (shown == 1 ? "\n    line: " + line : std::string());
    }

    bool full_;
    std::mt19937_64 rng_;
    Tally tally_;
    // ANGLELIB_INTACT_LOG names a file that gets one line per intact capture
    // (option set, seed, result, azimuth, elevation), to compare two builds.
    std::unique_ptr<FILE, int (*)(FILE*)> intact_log_{
        std::getenv("ANGLELIB_INTACT_LOG") ? std::fopen(std::getenv("ANGLELIB_INTACT_LOG"), "w") : nullptr,
        [](FILE* f) { return f ? std::fclose(f) : 0; }};
};

void PrintTable(const char* title, const std::map<std::string, Cell>& cells,
                const std::vector<std::string>& rows)
{
    std::vector<std::string> columns;
    for (Form f : kForms) {
        if (f != Form::Attenuated)
            columns.push_back(Name(f));
    }
    for (const char* c : {"att no tone", "att band", "att carries"})
        columns.push_back(c);
    std::printf("\n%s (faults/captures)\n%-32s", title, "");
    for (const auto& c : columns)
        std::printf(" %13s", c.c_str());
    std::printf("\n");
    for (const auto& row : rows) {
        std::printf("%-32s", row.c_str());
        for (const auto& c : columns) {
            auto it = cells.find(row + "\t" + c);
            char text[32] = "-";
            if (it != cells.end())
                std::snprintf(text, sizeof text, "%ld/%ld", it->second.faults, it->second.cases);
            std::printf(" %13s", text);
        }
        std::printf("\n");
    }
}

void Print(const Tally& t)
{
    std::printf(
        "\ncapture quality sweep: %ld damaged captures, %ld break the rule; intact captures that carry"
        " the tone, of the option sets that compare directions: %ld of %ld ok\n",
        t.cases, t.faults, t.control_ok, t.control_cases);
    PrintTable("per option set and form", t.by_set_form, t.set_order);
    std::vector<std::string> targets, layouts;
    for (Target target : kTargets)
        targets.push_back(Name(target));
    for (AngleSynth::Layout l : kLayouts)
        layouts.push_back(Name(l));
    // The target table is kept per row of form; transpose it for printing.
    std::map<std::string, Cell> by_target_form;
    for (const auto& [key, cell] : t.by_form_target) {
        const size_t tab = key.find('\t');
        by_target_form[key.substr(tab + 1) + "\t" + key.substr(0, tab)] = cell;
    }
    PrintTable("per damaged part and form", by_target_form, targets);
    PrintTable("per report layout and form", t.by_layout_form, layouts);

    long apart = 0, apart_ok = 0;
    for (const auto& [key, cell] : t.apart) {
        apart += cell.cases;
        apart_ok += cell.ok;
    }
    std::printf(
        "\ncaptures whose replaced part reads as the tone (counted apart, either result accepted): %ld, %ld"
        " of them ok\n%-32s",
        apart, apart_ok, "");
    for (Form f : kForms)
        std::printf(" %13s", Name(f));
    std::printf("\n");
    for (Target target : kTargets) {
        std::printf("%-32s", Name(target));
        for (Form f : kForms) {
            auto it = t.apart.find(std::string(Name(f)) + "\t" + Name(target));
            char text[32] = "-";
            if (it != t.apart.end())
                std::snprintf(text, sizeof text, "%ld/%ld", it->second.ok, it->second.cases);
            std::printf(" %13s", text);
        }
        std::printf("\n");
    }

    std::printf(
        "\nattenuated captures without the tone, by the SNR over the weakest part's samples"
        " (faults/captures)\n");
    for (const auto& [bin, cell] : t.no_tone_depth)
        std::printf("  %s%4d .. %3d dB: %ld/%ld\n", bin == -60 ? "<=" : "  ", bin, bin + 6, cell.faults,
                    cell.cases);

    std::printf(
        "\nper option set: faults by kind (unread: a damaged reference period changed the result where the"
        " estimate does not read it); results 2 for captures that carry the tone (allowed); the"
        " faults' largest direction error (degrees) and quality; directions compared and their"
        " largest error; intact captures ok, and their largest error from the source's direction\n");
    std::printf("%-32s %10s %8s %8s %8s %8s %9s %10s %9s %7s %10s %6s\n", "", "no-tone ok", "not 0/2",
                "far dir", "unread", "refused", "worst err", "worst qual", "compared", "largest", "intact ok",
                "truth");
    for (const auto& name : t.set_order) {
        const Cell& c = t.by_set.at(name);
        const Cell& in = t.intact.at(name);
        auto worst = t.intact_worst_truth.find(name);
        char truth[16] = "-";
        if (worst != t.intact_worst_truth.end())
            std::snprintf(truth, sizeof truth, "%.1f", worst->second);
        std::printf("%-32s %10ld %8ld %8ld %8ld %8ld %9.1f %10.3g %9ld %7.1f %5ld/%-4ld %6s\n", name.c_str(),
                    c.by_fault[(int)Fault::OkWithoutTone], c.by_fault[(int)Fault::WrongCode],
                    c.by_fault[(int)Fault::FarDirection], c.by_fault[(int)Fault::UnreadChanged],
                    c.refused_carrying, c.worst_error, c.worst_quality, c.compared, c.worst_compared, in.ok,
                    in.cases, truth);
    }
}

}  // namespace

// One rule over every capture: "ok" only when the reference period and every
// antenna the estimate uses carry the tone, and then near the intact capture's
// direction; a capture without the tone gives result 2 under any options.
TEST(CaptureQuality, OkOnlyForCapturesThatCarryTheTone)
{
    const bool full = std::getenv("ANGLELIB_FULL_SWEEP") != nullptr;
    Sweep sweep(full);
    const auto& sets = OptionSets();
    for (size_t i = 0; i < sets.size(); ++i)
        sweep.Run(sets[i], (int)i);
    const Tally& t = sweep.tally();
    Print(t);
    EXPECT_EQ(t.faults, 0);
    EXPECT_GE(t.control_ok * 2, t.control_cases)
        << "intact captures that carry the tone: " << t.control_ok << " of " << t.control_cases << " ok";
}
