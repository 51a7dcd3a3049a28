// The engine's C interface: contexts, processing order, commands, callbacks,
// tags and result codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "aox.h"
#include "antenna_array.h"
#include "engine.h"
#include "engine_fixture.h"
#include "preprocess.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A raw capture of the tone alone (250 kHz off the carrier, 1 us slots, one
// phase on every antenna): count I,Q pairs.
std::vector<int8_t> tone_iq(int count)
{
    std::vector<int8_t> iq(2 * (size_t)count);
    for (int k = 0; k < count; ++k) {
        // A quarter turn per microsecond of sample_time_1us makes the 250 kHz tone; no term
        // depends on the antenna, so every antenna sees one phase.
        const double phase = 0.5 * kPi * sample_time_1us(k);
        iq[2 * (size_t)k] = (int8_t)std::lround(100 * std::cos(phase));
        iq[2 * (size_t)k + 1] = (int8_t)std::lround(100 * std::sin(phase));
    }
    return iq;
}

// Each test starts from reset_library() because option words such as the algorithm are
// library-wide and would otherwise carry over from earlier tests.
class Engine : public testing::Test {
protected:
    void SetUp() override { reset_library(); }

    // A context on the given words with the recording estimator in place.
    RecordingEstimator* Prepare(Context& ctx, std::vector<std::string> w)
    {
        // storage owns every word list for the fixture's lifetime, since a parse may keep pointers
        // into the words it was given (the port is handed back as the caller's own string).
        storage.push_back(std::move(w));
        parse(&ctx, storage.back());
        // The estimator the parse built is replaced; ctx owns the RecordingEstimator, so the
        // returned raw pointer is valid only while ctx lives and keeps that estimator.
        auto e = std::make_unique<RecordingEstimator>();
        RecordingEstimator* raw = e.get();
        ctx.estimator = std::move(e);
        return raw;
    }

    std::vector<std::vector<std::string>> storage;
    // Sentinel values: a call that must not write its outputs leaves 1234 and untouched in place,
    // which the failure tests check.
    float az = 1234, el = 1234;
    char addr[AOX_ADDRESS_SIZE] = "untouched";
};

}  // namespace

TEST(ErrorInfo, Texts)
{
    // Codes 0 to 6 have fixed texts; any other code, negative ones included, is formatted as
    // unknown error followed by the number.
    const std::pair<int, const char*> cases[] = {
        {0, "ok"},
        {1, "failed to parse report"},
        {2, "signal quality is poor"},
        {3, "device address is filtered"},
        {4, "command received"},
        {5, "algorithm error"},
        {6, "need more data"},
        {7, "unknown error 7"},
        {555, "unknown error 555"},
        {-1, "unknown error -1"},
    };
    for (auto [code, text] : cases)
        EXPECT_STREQ(aox_get_error_info(code), text) << code;
}

TEST_F(Engine, ProcessesReportAndCopiesAddress)
{
    Context ctx;
    RecordingEstimator* e = Prepare(ctx, {});
    // The estimator answers in radians and the interface reports degrees, so 30 * pi / 180 comes
    // back as 30.0.
    e->azimuth = 30 * kPi / 180;
    e->elevation = 60 * kPi / 180;
    ASSERT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 0);
    EXPECT_STREQ(addr, "R:66:55:44:33:22:11");
    EXPECT_FLOAT_EQ(az, 30.0f);
    EXPECT_FLOAT_EQ(el, 60.0f);
    // Without a subarray all 16 antennas of the default array are passed, with id 0 as reference.
    EXPECT_EQ(e->reference, 0);
    EXPECT_EQ(e->ids.size(), 16u);
    // The channel number decides the frequency the estimator gets; channel 3 gives 2410 MHz
    // further below.
    EXPECT_EQ(e->frequency, 2440e6);  // channel 17
    // The steering turns the array's phases into unit phasors.
    std::vector<std::complex<double>> a;
    // The steering vector must equal unit phasors of the array's own Phases for the same
    // frequency, angles and ids, element by element.
    e->steering(2440e6, 0.7, 0.4, {0, 3, 12}, a);
    std::vector<double> phases;
    ctx.array->Phases(2440e6, 0.7f, 0.4f, phases, {0, 3, 12});
    ASSERT_EQ(a.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a[k], std::polar(1.0, phases[k]));
    float q = 0, q2 = 0;
    // The _qa form accepts null address and angle pointers; the qualities the RecordingEstimator
    // reports are written out and also kept as the context's last ones.
    ASSERT_EQ(aox_ctx_process_base64_qa(&ctx, synth_line().c_str(), nullptr, nullptr, nullptr, &q, &q2), 0);
    EXPECT_EQ(q, 42.0f);
    EXPECT_EQ(q2, 3.0f);
    EXPECT_EQ(aox_ctx_get_last_quality(&ctx), 42.0f);
    EXPECT_EQ(aox_ctx_get_last_quality2(&ctx), 3.0f);
}

TEST_F(Engine, AngleOutputs)
{
    // Each case is an estimate in degrees, an offset in radians and the expected output. The
    // offset is subtracted and the result wrapped into [-180, 180] with both ends kept as given:
    // -170 deg less 6.0 rad (343.775 deg) is -513.775, plus 360 gives -153.775; 350 plus 343.775
    // is 693.775, less 720 gives -26.225.
    struct Case {
        double estimate_deg, offset_rad, expected_deg;
    } cases[] = {{270, 0, -90},     {-200, 0, 160},        {180, 0, 180},       {-180, 0, -180},
                 {90, kPi, -90},    {10, 0.5, 10 - 0.5 * 180 / kPi},            {-170, 6.0, -153.775},
                 {350, -6.0, -26.225}};
    for (const auto& c : cases) {
        Context ctx;
        // std::to_string writes six decimals, so pi arrives as 3.141593; the 1e-3 tolerance
        // absorbs that rounding.
        std::string offset = std::to_string(c.offset_rad);
        RecordingEstimator* e = Prepare(ctx, {"-offset", offset});
        e->azimuth = c.estimate_deg * kPi / 180;
        ASSERT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), nullptr, &az, &el), 0);
        EXPECT_NEAR(az, c.expected_deg, 1e-3) << c.estimate_deg;
    }
}

TEST_F(Engine, FailuresLeaveOutputsUntouched)
{
    Context ctx;
    // The filter R:66 lets the synthesized address R:66:55:44:33:22:11 through, so the later code
    // 3 comes from the P: filter alone.
    RecordingEstimator* e = Prepare(ctx, {"-id", "R:66"});
    e->fail_process = true;
    float q = 7, q2 = 7;
    // A failing estimate answers 2 and zeroes the qualities, yet leaves the angles and the address
    // as they were.
    EXPECT_EQ(aox_ctx_process_base64_qa(&ctx, synth_line().c_str(), addr, &az, &el, &q, &q2), 2);
    EXPECT_EQ(az, 1234.0f);
    EXPECT_STREQ(addr, "untouched");
    EXPECT_EQ(q, 0.0f);
    EXPECT_EQ(q2, 0.0f);
    e->fail_process = false;
    e->peak_ratio = 1.25;  // below threshold2 1.4
    EXPECT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 2);
    e->peak_ratio = 3;
    // A NaN angle is rejected with 2 even when the peak ratio is good.
    e->azimuth = std::nan("");
    EXPECT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 2);
    EXPECT_EQ(az, 1234.0f);

    std::strcpy(ctx.address_filter, "P:");
    EXPECT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 3);
    EXPECT_EQ(az, 1234.0f);
    EXPECT_STREQ(addr, "untouched");
}

TEST_F(Engine, MissingArrayOrEstimatorIsAlgorithmError)
{
    Context fresh;  // options never parsed
    EXPECT_EQ(aox_ctx_process_base64(&fresh, synth_line().c_str(), addr, &az, &el), 5);
    int8_t iq[2 * 40];
    for (int k = 0; k < 80; ++k)
        iq[k] = (int8_t)(k - 40);
    // The raw-IQ entry answers the same code 5 for a context whose options were never parsed.
    EXPECT_EQ(aox_ctx_process(&fresh, "x", 0, 3, 1, -50, 40, iq, &az, &el), 5);
    // Arrays without a geometry are refused at start; a context that has an
    // estimator but no array still answers 5.
    for (const char* name : {"1x3", "dp3x3"}) {
        std::vector<std::string> w = {"-array", name};
        auto argv = words(w);
        testing::internal::CaptureStderr();
        // Both starts refuse these arrays: null from aox_ctx_init, 5 from aox_init, and stderr
        // names the option and its value.
        EXPECT_EQ(aox_ctx_init((unsigned)argv.size(), argv.data()), nullptr) << name;
        EXPECT_EQ(aox_init((int)argv.size(), argv.data()), 5) << name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("-array ") + name),
                  std::string::npos);
    }
    Context ctx;
    RecordingEstimator* e = Prepare(ctx, {});
    // Clearing the array after a successful parse must stop processing before the estimator is
    // ever called.
    ctx.array = nullptr;
    EXPECT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 5);
    EXPECT_EQ(e->calls, 0);
    // A null context also answers 5 and writes nothing to the outputs.
    EXPECT_EQ(aox_ctx_process_base64(nullptr, synth_line().c_str(), addr, &az, &el), 5);
    EXPECT_EQ(az, 1234.0f);
}

TEST_F(Engine, RawIqBoundsAndSilentCaptures)
{
    Context ctx;
    RecordingEstimator* e = Prepare(ctx, {});
    // 200 samples cover every count the cases below accept.
    const std::vector<int8_t> iq = tone_iq(200);
    struct Case {
        int pattern, count;
        const int8_t* data;
        int expected;
    } cases[] = {
        {0, 24, iq.data(), 0},        {1, 23, iq.data(), 0},       // 16 + 8 and 15 + 8 samples
        {0, 23, iq.data(), 1},        {1, 22, iq.data(), 1},       // one short of the pattern
        {-1, 100, iq.data(), 1},      {2, 100, iq.data(), 1},      // no such pattern
        {INT32_MIN, 100, iq.data(), 1}, {0, -1, iq.data(), 1},
        {0, INT32_MIN, iq.data(), 1}, {0, 70000, iq.data(), 1},    // beyond any report layout
        {0, 100, nullptr, 1},         {0, 0, nullptr, 1},
    };
    // Pattern 0 needs 24 samples and pattern 1 needs 23; one fewer, an unknown pattern, a negative
    // or oversized count, or null data each answer 1. The argument after the channel is not varied
    // here.
    for (const auto& c : cases)
        EXPECT_EQ(aox_ctx_process(&ctx, "A", c.pattern, 17, 1, -40, c.count, c.data, &az, &el), c.expected)
            << c.pattern << " " << c.count;
    // An all-zero capture carries no tone and is refused with 1.
    std::vector<int8_t> zeros(2 * 100, 0);
    EXPECT_EQ(aox_ctx_process(&ctx, "A", 0, 17, 1, -40, 100, zeros.data(), &az, &el), 1);
    // A channel without frequency carries no wavelength to read a direction with.
    for (int channel : {37, 40, -1, 255})
        EXPECT_EQ(aox_ctx_process(&ctx, "A", 0, channel, 1, -40, 100, iq.data(), &az, &el), 1) << channel;
    // Channel 3 is read, and the estimator gets 2410 MHz.
    EXPECT_EQ(aox_ctx_process(&ctx, "A", 0, 3, 1, -40, 100, iq.data(), &az, &el), 0);
    EXPECT_EQ(e->frequency, 2410e6);
}

TEST_F(Engine, MalformedLinesNeverCrash)
{
    Context ctx;
    Prepare(ctx, {});
    const std::string good = synth_line();
    // The adjacent literals EXT-5: and AAAA join into one line, EXT-5:AAAA. Every case must answer
    // 1, the parse failure, without crashing.
    const char* cases[] = {
        "", ":", "EXT", "EXT0:", "EXT0:=", "EXT0:!!!!", "EXT-5:" "AAAA", "EXT99999999999999999:AAAA",
        "PRO0://///////////////////////////", "PRO0:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
        "CTE0:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "ACTE:____________________", "ext0:AAAA", "EXT0AAAA",
        "CMX:subarray 1,2", "\x01\x02\x03:\xff\xfe",
        "PRO0:AAAAAAAAAAAAAAAA//8AAQ==",         // 65535 samples announced, none there
        "CTE0:AAAAAAAAAAAAAAAA/w==",                   // 255 samples announced
        "EXT0:AAAAAAAAAAAAAAAAAAAA/w==",
    };
    for (const char* line : cases) {
        const int r = aox_ctx_process_base64(&ctx, line, addr, &az, &el);
        EXPECT_EQ(r, 1) << line;
    }
    EXPECT_EQ(aox_ctx_process_base64(&ctx, nullptr, addr, &az, &el), 1);
    // Every truncation and every single-character corruption of a good line.
    for (size_t n = 0; n < good.size(); ++n) {
        // A prefix of the good line may still parse whole, so 0 is allowed beside 1.
        const int r = aox_ctx_process_base64(&ctx, good.substr(0, n).c_str(), addr, &az, &el);
        EXPECT_TRUE(r == 0 || r == 1) << n;
    }
    for (size_t n = 0; n < good.size(); n += 3) {
        std::string bad = good;
        // n % 5 picks one of the five characters in turn, never the terminator; a corrupted line
        // may still decode into a report of poor quality, hence 2 is allowed.
        bad[n] = "!~:=\x80"[n % 5];
        const int r = aox_ctx_process_base64(&ctx, bad.c_str(), addr, &az, &el);
        EXPECT_TRUE(r >= 0 && r <= 2) << bad;
    }
}

TEST_F(Engine, SubarrayCommand)
{
    Context ctx;
    RecordingEstimator* e = Prepare(ctx, {});
    const std::string line = synth_line();
    // Commands answer 4 and take effect on the next report: ids 1, 2, 3 with the first as
    // reference.
    EXPECT_EQ(aox_ctx_process_base64(&ctx, "CMD:subarray 1,2,3", addr, &az, &el), 4);
    ASSERT_EQ(aox_ctx_process_base64(&ctx, line.c_str(), addr, &az, &el), 0);
    EXPECT_EQ(e->ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(e->reference, 1);
    // An unknown command still answers 4 but leaves the subarray as it was.
    EXPECT_EQ(aox_ctx_process_base64(&ctx, "CMD:fly 1,2", addr, &az, &el), 4);
    ASSERT_EQ(aox_ctx_process_base64(&ctx, line.c_str(), addr, &az, &el), 0);
    EXPECT_EQ(e->ids.size(), 3u);
    // After a subarray of one antenna the next report still uses all 16 antennas, reference 0.
    EXPECT_EQ(aox_ctx_process_base64(&ctx, "CMD:subarray 5", addr, &az, &el), 4);
    ASSERT_EQ(aox_ctx_process_base64(&ctx, line.c_str(), addr, &az, &el), 0);
    EXPECT_EQ(e->ids.size(), 16u);
    EXPECT_EQ(e->reference, 0);
    // Leading blanks and empty fields are skipped; 261 stored as uint8_t is 261 - 256 = 5, which
    // gives the set {5, 7}.
    EXPECT_EQ(aox_ctx_process_base64(&ctx, "CMD: \t subarray   ,7,,261,", addr, &az, &el), 4);
    EXPECT_EQ(ctx.subarray, (std::set<uint8_t>{5, 7}));  // 261 keeps its low 8 bits
    // A bare subarray clears the set; subarrayX is not the subarray command, so the cleared set
    // stays empty.
    EXPECT_EQ(aox_ctx_process_base64(&ctx, "CMD:subarray", addr, &az, &el), 4);
    EXPECT_TRUE(ctx.subarray.empty());
    EXPECT_EQ(aox_ctx_process_base64(&ctx, "CMD:subarrayX 1,2", addr, &az, &el), 4);
    EXPECT_TRUE(ctx.subarray.empty());

    // The reference is the first kept id in pattern order.
    Context dp;
    RecordingEstimator* d = Prepare(dp, {"-array", "dp4x4"});
    EXPECT_EQ(aox_ctx_process_base64(&dp, "CMD:subarray 3,2,9", addr, &az, &el), 4);
    ASSERT_EQ(aox_ctx_process_base64(&dp, synth_line("dp4x4").c_str(), addr, &az, &el), 0);
    EXPECT_EQ(d->reference, 2);
    EXPECT_EQ(d->ids, (std::vector<int>{2, 3, 9}));
    // split_commas drops every empty field, whether leading, inner or trailing.
    EXPECT_EQ(split_commas(",,a,,b,"), (std::vector<std::string>{"a", "b"}));
}

namespace {
std::vector<std::vector<float>> g_values;
// Records each batch of antenna values as one vector.
void on_values(int count, const float* values)
{
    g_values.emplace_back(values, values + count);
}
int g_iq_calls;
std::vector<bool> g_iq_preprocessed;
std::vector<std::complex<double>> g_iq_last;
// Checks that the callback gets the report's own samples vector and its rssi as float, and copies
// the last samples for the phase check.
void on_iq(bool preprocessed, const iq_report* report, float rssi, const std::vector<std::complex<double>>* s)
{
    ++g_iq_calls;
    g_iq_preprocessed.push_back(preprocessed);
    EXPECT_EQ(&report->samples, s);
    EXPECT_EQ(rssi, (float)report->rssi);
    g_iq_last = *s;
}
}  // namespace

TEST_F(Engine, AntennaValueCallbackAndPhaseInfo)
{
    Context ctx;
    Prepare(ctx, {});
    g_values.clear();
    // The callback gets one value per antenna, in the id order of ctx.antenna_samples, each the
    // antenna_snr of that antenna's samples.
    aox_set_on_data_cb(AOX_CB_ANTENNA_VALUES, (void*)&on_values);
    ASSERT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 0);
    ASSERT_EQ(g_values.size(), 1u);
    ASSERT_EQ(g_values[0].size(), 16u);
    int k = 0;
    for (const auto& [id, list] : ctx.antenna_samples)
        EXPECT_FLOAT_EQ(g_values[0][k++], (float)antenna_snr(list));
    EXPECT_GT(g_values[0][5], 10.0f);  // 20 dB capture

    int ids[AOX_MAX_ANTENNAS];
    float phases[AOX_MAX_ANTENNAS];
    // Answers the antenna count and gives each antenna's phase as the angle of the sum of its
    // samples.
    ASSERT_EQ(aox_ctx_get_last_phase_info(&ctx, ids, phases), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ids[i], i);
        std::complex<double> sum;
        for (const auto& s : ctx.antenna_samples[i])
            sum += s;
        EXPECT_FLOAT_EQ(phases[i], (float)std::atan2(sum.imag(), sum.real()));
    }
    // After subarray 4,5 only those two antennas' values are reported.
    aox_ctx_process_base64(&ctx, "CMD:subarray 4,5", addr, &az, &el);
    ASSERT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 0);
    EXPECT_EQ(g_values.back().size(), 2u);
    // A null callback stops the calls; type 9 is unknown and changes nothing, so the null stays
    // and the count remains 2.
    aox_set_on_data_cb(AOX_CB_ANTENNA_VALUES, nullptr);
    aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el);
    EXPECT_EQ(g_values.size(), 2u);
    aox_set_on_data_cb(9, (void*)&on_values);  // unknown types are ignored
    aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el);
    EXPECT_EQ(g_values.size(), 2u);
}

TEST_F(Engine, IqModeHandsSamplesToCallback)
{
    for (bool pp : {true, false}) {
        Context ctx;
        RecordingEstimator* e = Prepare(ctx, pp ? std::vector<std::string>{"-iq"}
                                                 : std::vector<std::string>{"-iq", "-no_pp"});
        // The -iq word sets a library-wide flag, which is why reset_library ends each pass.
        EXPECT_TRUE(aox_get_show_iq());
        // Without an IQ callback reports are processed normally.
        EXPECT_EQ(aox_ctx_process_base64(&ctx, synth_line().c_str(), addr, &az, &el), 0);
        // With an IQ callback set, reports go to it and answer 4 instead of an angle; e->calls
        // stays at the 1 from the report above.
        aox_set_on_data_cb(AOX_CB_IQ, (void*)&on_iq);
        g_iq_calls = 0;
        g_iq_preprocessed.clear();
        // From the zenith every antenna sees the same phase: one clean tone.
        EXPECT_EQ(aox_ctx_process_base64(&ctx, synth_line("4x4", 0, 90).c_str(), addr, &az, &el), 4);
        // With preprocessing the callback runs twice, raw and then preprocessed; with -no_pp it
        // runs once.
        EXPECT_EQ(g_iq_calls, pp ? 2 : 1);
        EXPECT_EQ(e->calls, 1);
        if (pp) {
            EXPECT_EQ(g_iq_preprocessed, (std::vector<bool>{false, true}));
            // After offset removal the tone has a flat phase.
            for (size_t i = 1; i < g_iq_last.size(); ++i)
                EXPECT_NEAR(std::arg(g_iq_last[i] / g_iq_last[0]), 0.0, 0.35) << i;
        }
        // Fewer samples than the reference period: still no crash.
        int8_t iq[6] = {10, 20, 30, 40, 50, 60};
        // Three samples with an IQ callback set still answer 4.
        EXPECT_EQ(aox_ctx_process(&ctx, "A", 0, 3, 1, -40, 3, iq, &az, &el), 4);
        aox_set_on_data_cb(AOX_CB_IQ, nullptr);
        reset_library();
    }
}

TEST_F(Engine, DebugArrayStopsBeforeEstimation)
{
    Context ctx;
    // The word 7 after dbg gives a pattern of 7 antennas.
    RecordingEstimator* e = Prepare(ctx, {"-array", "dbg", "7"});
    EXPECT_EQ(ctx.array_kind, ArrayKind::Debug);
    ASSERT_EQ(ctx.array->patterns[0].size(), 7u);
    int8_t iq[2 * 15];
    for (int k = 0; k < 30; ++k)
        iq[k] = (int8_t)(3 * k - 40);
    // 15 samples are 8 reference samples plus one per antenna; the debug array then answers 555
    // before any estimate, and 14 samples answer 1.
    EXPECT_EQ(aox_ctx_process(&ctx, "A", 0, 3, 1, -40, 15, iq, &az, &el), 555);
    EXPECT_EQ(aox_ctx_process(&ctx, "A", 0, 3, 1, -40, 14, iq, &az, &el), 1);
    EXPECT_EQ(e->calls, 0);
    EXPECT_EQ(ctx.antenna_samples.size(), 7u);
}

namespace {
// Holds the arguments of one tag callback: address, azimuth, elevation, distance, last seen time
// and colour.
struct SeenTag {
    std::string address;
    float azimuth, elevation, distance;
    double last_seen;
    unsigned colour;
};
std::vector<SeenTag> g_tags;
void on_tag(const char* a, float az, float el, float d, double t, unsigned c)
{
    g_tags.push_back({a, az, el, d, t, c});
}
// Clears the shared list first, so each call returns only the tags visited now.
std::vector<SeenTag> known_tags()
{
    g_tags.clear();
    aox_foreach_known_tag_c(&on_tag);
    return g_tags;
}
}  // namespace

TEST_F(Engine, TagsOfTheDefaultContext)
{
    // The default context serves the aox_ calls that take no context, so its tags are cleared here
    // and, together with its estimator, again at the end.
    Context& ctx = default_context();
    ctx.tags.clear();
    RecordingEstimator* e = Prepare(ctx, {"-ref_power", "-40"});
    e->azimuth = 1.0;
    e->elevation = 0.5;
    const std::vector<int8_t> iq = tone_iq(40);
    // A report without an address is estimated but makes no tag.
    EXPECT_EQ(aox_process(nullptr, 0, 3, 1, -50, 40, iq.data(), &az, &el), 0);  // no address: no tag
    EXPECT_TRUE(known_tags().empty());

    const double before = aox_now();
    ASSERT_EQ(aox_process_base64(synth_line().c_str(), addr, &az, &el), 0);
    auto tags = known_tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].address, "R:66:55:44:33:22:11");
    EXPECT_FLOAT_EQ(tags[0].azimuth, 1.0f);
    EXPECT_FLOAT_EQ(tags[0].elevation, 0.5f);
    // Distance is 10^((ref_power - rssi) / 20): (-40 + 55) / 20 = 0.75, about 5.62.
    EXPECT_NEAR(tags[0].distance, std::pow(10.0, (-40.0 - -55.0) / 20.0), 1e-4);  // rssi -55
    EXPECT_GE(tags[0].last_seen, before - 1e-3);
    // The colour is the djb2 hash, starting at 5381 and taking h * 33 + c for each character, kept
    // to its low 24 bits.
    EXPECT_EQ(tags[0].colour, 0xFFFFFFu & [] {
        uint32_t h = 5381;
        for (const char* p = "R:66:55:44:33:22:11"; *p; ++p)
            h = h * 33 + (uint32_t)*p;
        return h;
    }());

    // Filtered: the first update of a new tag measures its step from time 0,
    // so the filter follows the new reading almost fully.
    e->azimuth = 2.0;
    ASSERT_EQ(aox_process_base64(synth_line().c_str(), addr, &az, &el), 0);
    tags = known_tags();
    EXPECT_NEAR(tags[0].azimuth, 2.0f, 1e-3);

    std::vector<std::string> via_function;
    aox_foreach_known_tag([&](const char* a, float, float, float, double, unsigned) { via_function.push_back(a); });
    EXPECT_EQ(via_function, (std::vector<std::string>{"R:66:55:44:33:22:11"}));

    const double seen = tags[0].last_seen;
    // A tag is forgotten once its last_seen lies before the given time: at exactly last_seen it
    // stays, and a microsecond later it goes.
    aox_forget_outdated_tags(seen);
    EXPECT_EQ(known_tags().size(), 1u);
    aox_forget_outdated_tags(seen + 1e-6);
    EXPECT_TRUE(known_tags().empty());

    // Without filtering the values are the last report's.
    ctx.use_filter = false;
    e->azimuth = 1.0;
    aox_process_base64(synth_line().c_str(), addr, &az, &el);
    e->azimuth = -2.5;
    e->elevation = 0.125;
    aox_process_base64(synth_line().c_str(), addr, &az, &el);
    tags = known_tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_FLOAT_EQ(tags[0].azimuth, -2.5f);
    EXPECT_FLOAT_EQ(tags[0].elevation, 0.125f);
    ctx.tags.clear();
    // The RecordingEstimator must not stay in the shared default context after this test.
    ctx.estimator.reset();
}

TEST(Clock, NowIsLocalWallClockSeconds)
{
    // aox_now must agree with std::time within two seconds.
    const double now = aox_now();
    EXPECT_NEAR(now, (double)std::time(nullptr), 2.0);
}

TEST(Contexts, FinalizeIgnoresNull)
{
    // Null contexts: finalize does nothing, processing answers 5, and the getters answer 0.
    aox_ctx_finalize(nullptr);
    EXPECT_EQ(aox_ctx_process_base64(nullptr, "CMD:subarray 1,2", nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(aox_ctx_get_last_phase_info(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(aox_ctx_get_last_quality(nullptr), 0.0f);
}
