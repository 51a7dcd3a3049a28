// The shared window code when DXGI refuses a resize, under Wine on a private
// X server: the probe resizes its window into a renderer that cannot follow,
// in place and by a new swap chain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "window_checks.h"  // after gtest: Xlib's macros clash with its names

namespace fs = std::filesystem;

namespace {

class D3D12Resize : public ::testing::TestWithParam<const char*> {};

// The program says once why it ends, ends its frame loop at once, and the
// renderer draws nothing more.
TEST_P(D3D12Resize, AFailureEndsTheProgramWithAMessage)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const fs::path log = fs::temp_directory_path() /
                         ("d3d12-resize-" + std::to_string(getpid()) + "-" + GetParam() + ".log");
    Process probe = x.spawn({RESIZE_PROBE, GetParam()}, {}, "", log.string());
    const int code = probe.wait(kWineStart);
    const std::string out = read_file(log.string());
    fs::remove(log);
    ASSERT_EQ(code, 0) << out;

    const size_t client = out.find("client ");
    ASSERT_NE(client, std::string::npos) << out;
    const std::string size = out.substr(client + 7, out.find('\n', client) - client - 7);
    const std::string said = "d3d12_resize_probe: the window's buffers could not be resized to ";
    EXPECT_NE(out.find(said + size + " (DXGI error 0x"), std::string::npos) << out;
    // Said once, for the size that failed first.
    EXPECT_EQ(out.find(said, out.find(said) + 1), std::string::npos) << out;
    EXPECT_NE(out.find("; the program ends\n"), std::string::npos) << out;
    EXPECT_NE(out.find("swap chain: no\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quit: yes\n"), std::string::npos) << out;
    // DXGI_ERROR_INVALID_CALL: nothing was drawn.
    EXPECT_NE(out.find("frame: 0x887a0001\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Ways, D3D12Resize, ::testing::Values("in-place", "recreate"),
                         [](const auto& info) { return std::string(info.param) == "in-place" ? "InPlace" : "Recreate"; });

}  // namespace
