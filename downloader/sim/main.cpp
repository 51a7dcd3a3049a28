// flashgate-bootsim: a simulated chip boot loader on a pseudo-terminal.
//
//   flashgate-bootsim [--link PATH] [--pace] [--page-write-ms N]
//                     [--new-chip-after-launch MS] [--no-announce-on-open]
//                     [--locked] [--refuse-pages] [--quiet]
//
// Prints "pty: /dev/pts/N" on its first output line, announces itself with
// "UartBurnStart" shortly after a host opens the port, and runs until it is
// interrupted or terminated. --link makes a symbolic link to the pty;
// --refuse-pages answers every page of data with "#$nak".
//
// On the way out it prints what the chip holds, in one line:
//   holds: flash_pages=N first=0xADDR bytes=N cksum=N read_back=N entry=0xADDR launched=flash|ram|no
// flash_pages counts the flash pages that are not erased, first and bytes give
// the range from the first to the end of the last of them (first=none when
// all are erased), cksum is that range's POSIX checksum (as cksum prints it),
// read_back the pages read back with "#$readd".
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "bootsim.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

[[noreturn]] void Usage() {
  fprintf(stderr,
          "usage: flashgate-bootsim [--link PATH] [--pace] [--page-write-ms N]\n"
          "                         [--new-chip-after-launch MS] [--no-announce-on-open]\n"
          "                         [--locked] [--refuse-pages] [--quiet]\n");
  exit(2);
}

// The checksum of POSIX cksum: CRC-32 (polynomial 0x04C11DB7, most
// significant bit first) over the bytes and then the length, inverted.
uint32_t PosixCksum(const std::vector<uint8_t>& data) {
  uint32_t crc = 0;
  auto add = [&crc](uint8_t byte) {
    crc ^= uint32_t(byte) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  };
  for (uint8_t byte : data) add(byte);
  for (size_t n = data.size(); n != 0; n >>= 8) add(uint8_t(n & 0xFF));
  return ~crc;
}

void PrintHoldings(const bootsim::BootSim& sim) {
  using bootsim::BootSim;
  std::vector<uint8_t> flash = sim.ReadFlash(0, BootSim::kFlashEnd);
  int pages = 0;
  uint32_t first = 0, end = 0;
  for (uint32_t a = BootSim::kFlashBase; a < BootSim::kFlashEnd; a += BootSim::kPage) {
    bool erased = true;
    for (uint32_t i = a; i < a + BootSim::kPage && erased; ++i) erased = flash[i] == 0xFF;
    if (erased) continue;
    if (pages++ == 0) first = a;
    end = a + BootSim::kPage;
  }
  const char* launched = sim.FlashLaunches() > 0 ? "flash" : sim.RamLaunches() > 0 ? "ram" : "no";
  if (pages == 0) {
    printf("holds: flash_pages=0 first=none bytes=0 cksum=none");
  } else {
    std::vector<uint8_t> range(flash.begin() + first, flash.begin() + end);
    printf("holds: flash_pages=%d first=0x%08x bytes=%u cksum=%u", pages, first, end - first, PosixCksum(range));
  }
  printf(" read_back=%d entry=0x%08x launched=%s\n", sim.CountCommands("#$readd"), sim.EntryAddress(), launched);
  fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  std::string link;
  bool pace = false, announce = true, locked = false, refuse = false, quiet = false;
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
    else if (a == "--refuse-pages") refuse = true;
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
    if (refuse) sim.NakDataFrames(INT_MAX);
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
    PrintHoldings(sim);
    if (!link.empty()) unlink(link.c_str());
  } catch (const std::exception& e) {
    fprintf(stderr, "flashgate-bootsim: %s\n", e.what());
    return 1;
  }
  return 0;
}
