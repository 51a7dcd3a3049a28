// Captures whose antennas received nothing beside a reference period that
// shows the tone: an antenna without signal has every one of its samples 0,
// or a few of the least value the layout carries, or the tone far below the
// reference's level. Made from plane-wave captures by setting samples to 0,
// leaving 0 to N of the antenna samples (as they were, of the least value,
// or faint) and none, one or more antennas without any. One rule over all of
// them: a capture that carries no direction is never result 0 ("ok").
//
// CI runs a sample; with ANGLELIB_FULL_SWEEP=1 in the environment
// (silent_sweep.sh) every count of kept samples is tried with several seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>

#include "aox.h"
#include "engine.h"
#include "engine_fixture.h"

namespace {

struct Configuration {
    const char* name;
    std::string array;  // of the synthesiser
    std::vector<std::string> words;
    bool directs_whole_captures;  // false: without the offset's removal the synthesiser's captures give none
};

const Configuration kConfigurations[] = {
    {"4x4", "4x4", {}, true},
    {"4x4 -no_qa2", "4x4", {"-no_qa2"}, true},
    {"4x4 -no_pp", "4x4", {"-no_pp"}, false},
    {"4x4 -alg3", "4x4", {"-alg3"}, true},
    {"3x3 -alg2", "3x3", {"-array", "3x3", "-alg2"}, true},
    {"1x4", "1x4", {"-array", "1x4", "-no_qa2"}, true},
};

struct Layout {
    const char* name;
    AngleSynth::Layout layout;
    int value_bytes;  // 1: int8, 2: int16 little-endian
};
const Layout kLayouts[] = {{"EXT", AngleSynth::Layout::Ext, 1}, {"PRO", AngleSynth::Layout::Pro, 2}};

// What becomes of the antenna samples that are kept.
enum class Kept {
    Whole,  // as they were
    Least,  // the least value the layout carries
    Faint,  // a thirtieth of what they were (about 30 dB below the reference)
};
const char* const kKeptNames[] = {"", ", least values", ", faint"};

// How the capture is damaged.
struct Damage {
    bool reference_kept;  // false: the reference period is 0 too
    Kept kept_as;
    size_t kept;    // antenna samples kept
    size_t silent;  // antennas none of whose samples is kept
};

// Captures that carry no direction: an antenna with nothing, antennas with
// nothing but least values, or a faint copy of the tone beside a reference
// that shows it. (A faint tone beside a zeroed reference is a weak capture,
// scaled up like any other.)
bool carries_no_direction(const Damage& d)
{
    return d.silent > 0 || d.kept_as == Kept::Least || (d.kept_as == Kept::Faint && d.reference_kept);
}

// Where the payload holds sample i, part p (0: I, 1: Q).
size_t offset_of(const Layout& l, int i, int p)
{
    return 16 + (size_t)(2 * i + p) * (size_t)l.value_bytes;
}

void set_value(std::vector<uint8_t>& payload, const Layout& l, int i, int p, int value)
{
    const size_t at = offset_of(l, i, p);
    payload[at] = (uint8_t)value;
    if (l.value_bytes == 2)
        payload[at + 1] = (uint8_t)(value >> 8);
}

int value_of(const std::vector<uint8_t>& payload, const Layout& l, int i, int p)
{
    const size_t at = offset_of(l, i, p);
    return l.value_bytes == 2 ? (int16_t)(payload[at] | payload[at + 1] << 8) : (int8_t)payload[at];
}

// A plane-wave capture damaged as asked, as a report line.
std::string damaged_line(const Configuration& setup, const Layout& layout, const Damage& d, std::mt19937& rng)
{
    AngleSynth::SynthOptions o;
    o.array = setup.array;
    o.layout = layout.layout;
    o.seed = rng();
    AngleSynth::PlaneWaveSynth synth(o);
    const std::string line = synth.Line(AngleSynth::Source{double(rng() % 360), double(rng() % 80)});
    std::vector<uint8_t> payload = synth.LastPayload();

    // The antennas that stay silent, and the samples that are kept.
    std::vector<uint8_t> antennas = synth.Pattern();
    std::sort(antennas.begin(), antennas.end());
    antennas.erase(std::unique(antennas.begin(), antennas.end()), antennas.end());
    std::shuffle(antennas.begin(), antennas.end(), rng);
    antennas.resize(std::min(d.silent, antennas.size()));
    std::vector<int> candidates;
    for (int i = 8; i < synth.SampleCount(); ++i)
        if (std::find(antennas.begin(), antennas.end(), synth.AntennaOf(i)) == antennas.end())
            candidates.push_back(i);
    std::shuffle(candidates.begin(), candidates.end(), rng);
    candidates.resize(std::min(d.kept, candidates.size()));

    for (int i = 0; i < synth.SampleCount(); ++i) {
        const bool kept = i < 8 ? d.reference_kept
                                : std::find(candidates.begin(), candidates.end(), i) != candidates.end();
        if (!kept) {
            set_value(payload, layout, i, 0, 0);
            set_value(payload, layout, i, 1, 0);
        } else if (i >= 8 && d.kept_as == Kept::Least) {
            const int part = (int)(rng() % 2), sign = rng() % 2 ? 1 : -1;
            set_value(payload, layout, i, part, sign);
            set_value(payload, layout, i, 1 - part, 0);
        } else if (i >= 8 && d.kept_as == Kept::Faint) {
            for (int part : {0, 1})
                set_value(payload, layout, i, part, (int)std::lround(value_of(payload, layout, i, part) / 30.0));
        }
    }
    return line.substr(0, line.find(':') + 1) + AngleSynth::EncodeBase64(payload);
}

class SilentCaptures : public testing::Test {
protected:
    void SetUp() override { reset_library(); }
};

}  // namespace

TEST_F(SilentCaptures, ACaptureWhoseAntennasReceivedNothingIsNeverOk)
{
    const bool full = std::getenv("ANGLELIB_FULL_SWEEP") != nullptr;
    std::mt19937 rng(55);
    int captures = 0, ok = 0;
    for (const Configuration& setup : kConfigurations) {
        Context ctx;
        std::vector<std::string> w = setup.words;
        ASSERT_EQ(parse(&ctx, w), 0) << setup.name;
        AngleSynth::SynthOptions o;
        o.array = setup.array;
        const size_t positions = (size_t)AngleSynth::PlaneWaveSynth(o).SampleCount() - 8;
        std::vector<size_t> counts{0, 1, 2, 3, positions / 2, positions};
        if (full) {
            counts.resize(positions + 1);
            std::iota(counts.begin(), counts.end(), 0);
        }
        for (const Layout& layout : kLayouts) {
            for (bool reference_kept : {true, false}) {
                for (Kept kept_as : {Kept::Whole, Kept::Least, Kept::Faint}) {
                    for (size_t kept : counts) {
                        for (size_t silent : {0, 1, 2, 8}) {
                            const Damage d{reference_kept, kept_as, kept, silent};
                            if (!carries_no_direction(d))
                                continue;
                            for (int seed = 0; seed < (full ? 8 : 1); ++seed) {
                                const std::string line = damaged_line(setup, layout, d, rng);
                                float az = 0, el = 0;
                                const int rc = aox_ctx_process_base64(&ctx, line.c_str(), nullptr, &az, &el);
                                ++captures;
                                if (rc != AOX_OK)
                                    continue;
                                ++ok;
                                ADD_FAILURE() << setup.name << " " << layout.name << (reference_kept ? "" : ", no reference")
                                              << kKeptNames[(int)kept_as] << ": " << kept
                                              << " antenna samples kept, " << silent << " antennas silent: ok with az "
                                              << az << ", el " << el << "\n"
                                              << line;
                            }
                        }
                    }
                }
            }
        }
    }
    std::printf("silent capture sweep: %d captures, %d of them ok\n", captures, ok);
}

TEST_F(SilentCaptures, WholeCapturesStillGiveDirections)
{
    // The same captures without damage, as a control of the rule above.
    std::mt19937 rng(55);
    for (const Configuration& setup : kConfigurations) {
        if (!setup.directs_whole_captures)
            continue;
        Context ctx;
        std::vector<std::string> w = setup.words;
        ASSERT_EQ(parse(&ctx, w), 0) << setup.name;
        for (const Layout& layout : kLayouts) {
            int ok = 0;
            for (int n = 0; n < 10; ++n) {
                const std::string line = damaged_line(setup, layout, {true, Kept::Whole, 64, 0}, rng);
                float az = 0, el = 0;
                ok += aox_ctx_process_base64(&ctx, line.c_str(), nullptr, &az, &el) == AOX_OK;
            }
            EXPECT_GE(ok, 8) << setup.name << " " << layout.name;
        }
    }
}
