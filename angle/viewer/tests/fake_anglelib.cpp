// A stand-in libanglelib.so for running the viewer program without the
// engine: takes the option words the viewer reads back ("-p", "-plot",
// "-iq") plus "-fail N" (aox_init returns N) and "-result N" (every line's
// result, 1 without it), gives the engine's result
// texts, and appends every processed line to the file named by the
// environment variable FAKE_ANGLELIB_LOG. The viewer asks for the plot flag
// after it has handed a line back to its server, so the first such question
// after a line appends "released" to FAKE_ANGLELIB_LOG".released": a test that
// sends its next line only then never has it dropped as arriving too early.
#include <aox.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char* port = nullptr;
bool show_plot = false;
bool show_iq = false;
bool line_taken = false;
int line_result = 1;

void append_line(const char* path, const char* text) {
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}
}  // namespace

extern "C" {

AOX_API int aox_init(int argc, char** argv) {
    int result = 0;
    for (int i = 0; i < argc; ++i) {
        const bool has_next = i + 1 < argc;
        if (!std::strcmp(argv[i], "-p") && has_next) port = argv[++i];
        else if (!std::strcmp(argv[i], "-fail") && has_next) result = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-result") && has_next)
            line_result = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-plot")) show_plot = true;
        else if (!std::strcmp(argv[i], "-iq")) show_iq = true;
    }
    return result;
}

AOX_API const char* aox_get_error_info(int code) {
    static const char* const texts[] = {"ok", "failed to parse report", "signal quality is poor",
                                        "device address is filtered", "command received", "algorithm error",
                                        "need more data"};
    static char unknown[64];
    if (code >= 0 && code <= 6) return texts[code];
    std::snprintf(unknown, sizeof unknown, "unknown error %d", code);
    return unknown;
}

AOX_API void aox_set_on_data_cb(int, void*) {}
AOX_API const char* aox_get_port(void) { return port; }
AOX_API bool aox_get_show_plot(void) {
    if (line_taken) {
        line_taken = false;
        if (const char* path = std::getenv("FAKE_ANGLELIB_LOG")) append_line((std::string(path) + ".released").c_str(), "released");
    }
    return show_plot;
}
AOX_API bool aox_get_show_iq(void) { return show_iq; }

AOX_API int aox_process_base64(const char* report, char*, float*, float*) {
    if (const char* path = std::getenv("FAKE_ANGLELIB_LOG")) append_line(path, report);
    line_taken = true;
    return line_result;
}

AOX_API double aox_now(void) {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
AOX_API void aox_forget_outdated_tags(double) {}
AOX_API void aox_foreach_known_tag_c(aox_known_tag_cb) {}

}  // extern "C"
