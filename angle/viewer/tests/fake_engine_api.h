// In-process stand-in for the bound engine exports, for checks of the
// per-frame viewer code without the library.
#pragma once

#include "engine_binding.h"

#include <string>
#include <vector>

// One tag as the fake's foreach_known_tag_c reports it; last_seen is what forget_outdated_tags
// compares against its threshold.
struct FakeTag {
    std::string address;
    float azimuth, elevation, distance;
    double last_seen;
    unsigned colour;
};

// Shared state behind the lambdas that install() puts into engine(): tests set now, the flags,
// result and tags, then read back processed, forget_calls, walks and calls.
struct FakeEngine {
    double now = 1000.0;
    bool show_plot = false;
    bool show_iq = false;
    int result = 0;  // of process_base64
    std::vector<FakeTag> tags;
    std::vector<std::string> processed;  // lines given to process_base64
    std::vector<double> forget_calls;
    int walks = 0;
    std::vector<std::string> calls;  // engine exports called, in order

    static FakeEngine& get() {
        static FakeEngine e;
        return e;
    }

    // Resets the fake and points engine() at it.
    static FakeEngine& install() {
        FakeEngine& e = get();
        // Assigning a default FakeEngine clears the tags, counters and call log that an earlier
        // test left in the one static instance.
        e = FakeEngine();
        EngineApi& api = engine();
        api.now = [] {
            get().calls.emplace_back("now");
            return get().now;
        };
        api.forget_outdated_tags = [](double t) {
            FakeEngine& f = get();
            f.calls.emplace_back("forget_outdated_tags");
            f.forget_calls.push_back(t);
            // Drops tags seen strictly before t: with t = 970, a tag last seen at 960 goes, while
            // 975 and 990 stay.
            std::erase_if(f.tags, [t](const FakeTag& tag) { return tag.last_seen < t; });
        };
        api.foreach_known_tag_c = [](aox_known_tag_cb fn) {
            get().calls.emplace_back("foreach_known_tag_c");
            // Counted so a test can check that no walk happened at all.
            ++get().walks;
            for (const FakeTag& t : get().tags)
                fn(t.address.c_str(), t.azimuth, t.elevation, t.distance, t.last_seen, t.colour);
        };
        api.process_base64 = [](const char* line, char*, float*, float*) {
            get().calls.emplace_back("process_base64");
            get().processed.emplace_back(line);
            return get().result;
        };
        // Appends nothing to calls, unlike the other exports.
        api.get_error_info = [](int code) { return code == 5 ? "algorithm error" : "other error"; };
        api.get_show_plot = [] {
            get().calls.emplace_back("get_show_plot");
            return get().show_plot;
        };
        api.get_show_iq = [] {
            get().calls.emplace_back("get_show_iq");
            return get().show_iq;
        };
        return e;
    }
};
