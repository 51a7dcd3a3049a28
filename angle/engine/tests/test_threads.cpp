// Two engine contexts used from two threads at once: each gives what it gives
// alone. Built with ThreadSanitizer, which stops the test on any data race
// between the contexts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "aox.h"
#include "plane_wave_synth.h"

namespace {

struct Outcome {
    int result;
    float azimuth, elevation, quality;
    bool operator==(const Outcome&) const = default;
};

// Reports for one context: lines for aox_ctx_process_base64 and the same
// captures as raw IQ for aox_ctx_process.
struct Work {
    std::vector<std::string> lines;
    std::vector<std::vector<int8_t>> captures;
};

Work make_work(double azimuth, double elevation, uint32_t seed)
{
    AngleSynth::SynthOptions o;
    o.seed = seed;
    AngleSynth::PlaneWaveSynth synth(o);
    Work w;
    for (int k = 0; k < 4; ++k) {
        w.lines.push_back(synth.Line(AngleSynth::Source{azimuth + 10 * k, elevation}));
        // The "EXT" payload: sample count at byte 15, int8 I and Q from byte 16.
        const std::vector<uint8_t>& p = synth.LastPayload();
        w.captures.emplace_back(p.begin() + 16, p.begin() + 16 + 2 * p[15]);
    }
    return w;
}

std::vector<Outcome> run(Context* ctx, const Work& w)
{
    std::vector<Outcome> out;
    for (const std::string& line : w.lines) {
        Outcome o{};
        char address[AOX_ADDRESS_SIZE];
        float quality2 = 0;
        o.result = aox_ctx_process_base64_qa(ctx, line.c_str(), address, &o.azimuth, &o.elevation, &o.quality,
                                             &quality2);
        out.push_back(o);
    }
    for (const auto& iq : w.captures) {
        Outcome o{};
        o.result =
            aox_ctx_process(ctx, "T", 0, 17, 1, -50, (int)iq.size() / 2, iq.data(), &o.azimuth, &o.elevation);
        o.quality = aox_ctx_get_last_quality(ctx);
        out.push_back(o);
    }
    return out;
}

Context* new_context()
{
    // Both on the default 4x4 array, so they share its geometry object.
    std::string array = "-array", kind = "4x4";
    char* argv[] = {array.data(), kind.data()};
    return aox_ctx_init(2, argv);
}

}  // namespace

TEST(Contexts, TwoThreadsGiveTheSingleThreadResults)
{
    const Work first = make_work(30, 40, 7), second = make_work(-120, 20, 8);

    Context* a = new_context();
    Context* b = new_context();
    ASSERT_TRUE(a && b);
    const std::vector<Outcome> alone_a = run(a, first), alone_b = run(b, second);
    aox_ctx_finalize(a);
    aox_ctx_finalize(b);
    for (const Outcome& o : alone_a)
        ASSERT_EQ(o.result, AOX_OK);

    a = new_context();
    b = new_context();
    std::vector<Outcome> threaded_a, threaded_b;
    std::thread ta([&] { threaded_a = run(a, first); });
    std::thread tb([&] { threaded_b = run(b, second); });
    ta.join();
    tb.join();
    aox_ctx_finalize(a);
    aox_ctx_finalize(b);

    EXPECT_EQ(threaded_a, alone_a);
    EXPECT_EQ(threaded_b, alone_b);
}
