// flashgate-bootsim: a simulated chip boot loader on a pseudo-terminal.
//
//   flashgate-bootsim [--link PATH] [--pace] [--page-write-ms N]
//                     [--new-chip-after-launch MS] [--no-announce-on-open]
//                     [--locked] [--quiet]
//
// Prints "pty: /dev/pts/N" on its first output line, announces itself with
// "UartBurnStart" shortly after a host opens the port, and runs until it is
// interrupted or terminated. --link makes a symbolic link to the pty.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bootsim.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

[[noreturn]] void Usage() {
  fprintf(stderr,
          "usage: flashgate-bootsim [--link PATH] [--pace] [--page-write-ms N]\n"
          "                         [--new-chip-after-launch MS] [--no-announce-on-open]\n"
          "                         [--locked] [--quiet]\n");
  exit(2);
}
}  // namespace

int main(int argc, char** argv) {
  std::string link;
  bool pace = false, announce = true, locked = false, quiet = false;
  int pageMs = 0, newChipMs = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--link") link = value();
    else if (a == "--pace") pace = true;
    else if (a == "--page-write-ms") pageMs = atoi(value().c_str());
    else if (a == "--new-chip-after-launch") newChipMs = atoi(value().c_str());
    else if (a == "--no-announce-on-open") announce = false;
    else if (a == "--locked") locked = true;
    else if (a == "--quiet") quiet = true;
    else Usage();
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    bootsim::BootSim sim;
    sim.SetPacing(pace);
    sim.SetPageWriteMs(pageMs);
    sim.SetNewChipAfterLaunch(newChipMs);
    sim.SetAnnounceOnOpen(announce);
    sim.SetLocked(locked);
    sim.SetVerbose(!quiet);
    if (!link.empty()) {
      unlink(link.c_str());
      if (symlink(sim.PtyPath().c_str(), link.c_str()) != 0) {
        fprintf(stderr, "flashgate-bootsim: cannot create link %s: %s\n", link.c_str(), strerror(errno));
        return 1;
      }
    }
    printf("pty: %s\n", sim.PtyPath().c_str());
    fflush(stdout);
    while (!g_stop) usleep(50000);
    if (!link.empty()) unlink(link.c_str());
  } catch (const std::exception& e) {
    fprintf(stderr, "flashgate-bootsim: %s\n", e.what());
    return 1;
  }
  return 0;
}
