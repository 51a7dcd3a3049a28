// Loads the engine by name, as the viewer does, and resolves every export.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "aox.h"

namespace {

class Library : public testing::Test {
protected:
    // RTLD_NOW resolves every undefined symbol at load time, and RTLD_LOCAL keeps the library's
    // symbols out of later lookups. A failed open leaves handle null, so each test asserts on it
    // first.
    static void SetUpTestSuite() { handle = dlopen("libanglelib.so", RTLD_NOW | RTLD_LOCAL); }
    template <typename T>
    static T sym(const char* name)
    {
        return reinterpret_cast<T>(dlsym(handle, name));
    }
    static void* handle;
};
// This out-of-class definition of the static member zero-initialises it before the suite opens the
// library.
void* Library::handle;

}  // namespace

TEST_F(Library, ResolvesEveryExport)
{
    // dlerror explains why dlopen returned null.
    ASSERT_NE(handle, nullptr) << dlerror();
    const char* names[] = {"aox_init",
                           "aox_ctx_init",
                           "aox_ctx_finalize",
                           "aox_process_base64",
                           "aox_ctx_process_base64",
                           "aox_ctx_process_base64_qa",
                           "aox_process",
                           "aox_ctx_process",
                           "aox_get_error_info",
                           "aox_set_on_data_cb",
                           "aox_get_port",
                           "aox_get_show_plot",
                           "aox_get_show_dump",
                           "aox_get_show_iq",
                           "aox_ctx_get_last_quality",
                           "aox_ctx_get_last_quality2",
                           "aox_get_last_quality",
                           "aox_get_last_quality2",
                           "aox_ctx_get_last_phase_info",
                           "aox_get_last_phase_info",
                           "aox_now",
                           "aox_forget_outdated_tags",
                           "aox_foreach_known_tag",
                           "aox_foreach_known_tag_c"};
    // Each name is streamed on failure, so the message says which export is missing.
    for (const char* n : names)
        EXPECT_NE(dlsym(handle, n), nullptr) << n;
    // Internals stay hidden.
    EXPECT_EQ(dlsym(handle, "_Z12parse_reportPKc"), nullptr);
}

TEST_F(Library, CallsThroughResolvedPointers)
{
    ASSERT_NE(handle, nullptr) << dlerror();
    auto error_info = sym<aox_get_error_info_fn>("aox_get_error_info");
    EXPECT_STREQ(error_info(2), "signal quality is poor");
    EXPECT_STREQ(error_info(555), "unknown error 555");

    auto get_port = sym<aox_get_port_fn>("aox_get_port");
    auto show_plot = sym<aox_get_flag_fn>("aox_get_show_plot");
    // These checks run before any argument parsing in this process, so no port is set and the plot
    // flag is off.
    EXPECT_EQ(get_port(), nullptr);
    EXPECT_FALSE(show_plot());
    // The strings own writable buffers, because argv needs non-const char pointers.
    std::string w[] = {"-p", "31000", "-plot"};
    char* argv[] = {w[0].data(), w[1].data(), w[2].data()};
    auto ctx_init = sym<aox_ctx_init_fn>("aox_ctx_init");
    auto finalize = sym<aox_ctx_finalize_fn>("aox_ctx_finalize");
    // The context is finalized at once, yet the port and the plot flag read afterwards still hold
    // the parsed values, so these settings outlive the context.
    finalize(ctx_init(3, argv));
    ASSERT_NE(get_port(), nullptr);
    EXPECT_STREQ(get_port(), "31000");
    EXPECT_TRUE(show_plot());

    auto process = sym<aox_process_base64_fn>("aox_process_base64");
    char addr[AOX_ADDRESS_SIZE];
    float az, el;
    // The expected codes are 4 for a command line and 1 for the short EXT0 payload.
    EXPECT_EQ(process("CMD:subarray 1,2", addr, &az, &el), 4);
    EXPECT_EQ(process("EXT0:AAAA", addr, &az, &el), 1);

    auto now = sym<aox_now_fn>("aox_now");
    // A 1.6e9 lower bound rules out a zero or process-relative clock.
    EXPECT_GT(now(), 1.6e9);
    auto foreach_c = sym<aox_foreach_known_tag_c_fn>("aox_foreach_known_tag_c");
    // A capture-less lambda converts to a plain function pointer, so the counter must be static
    // rather than captured.
    static int tags;
    foreach_c([](const char*, float, float, float, double, unsigned) { ++tags; });
    EXPECT_EQ(tags, 0);
}
