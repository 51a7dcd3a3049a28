// The program itself on a private X server: its settings file saved when
// its window is closed, under the conditions a user's shell sets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "window_checks.h"

using namespace std::chrono_literals;

namespace {

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The first window the program shows.
Window wait_for_main_window(const XSession& x) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    const std::vector<Window> shown = x.mapped_top_level_windows();
    if (!shown.empty()) return shown.front();
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

class Program : public testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/flashgate-program-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    ini = dir + "/settings.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Starts the program on the settings file through the shell with the
  // given set-up, and closes its window.
  Process StartAndClose(const XSession& x, const std::string& shell) {
    Process p = x.spawn({"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\"", FLASHGATE_PROGRAM, ini},
                        {"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0"});  // the X and D-Bus libraries keep theirs
    const Window main = wait_for_main_window(x);
    EXPECT_NE(main, 0u) << "no window";
    if (main) x.close(main);
    return p;
  }

  std::string dir, ini;
};

// Only the port: closing writes every setting.
const std::string kSparse = "[uart]\r\nPort=/dev/flashgate-none\r\n";

TEST_F(Program, SavesItsSettingsAtExitInPlaceWhenNoNewFileFitsBeside) {
  XSession x;
  ASSERT_TRUE(x.ok());
  ini = dir + "/" + std::string(246, 's') + ".ini";  // 250 characters: no new file fits beside it
  write_text(ini, kSparse);
  const ino_t before = inode_of(ini);
  Process p = StartAndClose(x, ":");
  EXPECT_EQ(p.wait(60s), 0);
  const std::string saved = read_file(ini);
  EXPECT_NE(saved.find("Port=/dev/flashgate-none\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("batch.limit="), std::string::npos) << "every setting written: " << saved;
  EXPECT_EQ(inode_of(ini), before);
}

TEST_F(Program, ASaveUnderAFileSizeLimitIsToldAndTheProgramGoesOn) {
  // SIGXFSZ as a shell leaves it; the limit of `ulimit -f 0` lets no file
  // grow: closing says so in a box and keeps the file.
  XSession x;
  ASSERT_TRUE(x.ok());
  write_text(ini, kSparse);
  const auto old = std::signal(SIGXFSZ, SIG_DFL);
  Process p = StartAndClose(x, "ulimit -f 0");
  std::signal(SIGXFSZ, old);
  const Window box = x.wait_for_window("Error", 60s);
  EXPECT_NE(box, 0u) << "no message box";
  if (box) x.close(box);
  EXPECT_EQ(p.wait(60s), 0);
  EXPECT_EQ(read_file(ini), kSparse);
}

}  // namespace
