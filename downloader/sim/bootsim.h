// A simulated chip boot loader behind a pseudo-terminal: the peer of the
// downloader's tests and the default target of the demo.
//
// The simulator owns the master side of a pty; the host opens the slave
// (PtyPath()) as its serial port. It announces itself with "UartBurnStart",
// answers every boot-loader command, models flash, RAM, the read-protection
// state, the entry address and the baud rate, checks every data frame's
// CRC-16/MODBUS bit by bit, and injects faults on request. All control and
// observation calls are thread-safe; the protocol runs on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bootsim {

// One command as the simulator received it.
struct Command {
  std::string tag;      // "#$start", "#$readd", ...
  uint32_t arg = 0;     // address, baud rate or entry address
  uint32_t size = 0;    // size field of "#$start" and "#$stram"
  int hostBaud = 0;     // speed of the host's tty when the command arrived (0 unknown)
  int chipBaud = 0;     // the simulated chip's speed then
};

std::string Describe(const Command& c);

// How the simulator breaks up the lines it sends, as USB-serial adapters do.
enum class LineSplit {
  None,            // "text\r\n" in one write
  BeforeLineEnd,   // "text", a pause, "\r\n"
  BetweenCrAndLf,  // "text\r", a pause, "\n"
};

// CRC-16/MODBUS computed bit by bit (independent of the host's table method).
uint16_t Crc16Modbus(const uint8_t* data, size_t length);

class BootSim {
public:
  static constexpr uint32_t kFlashBase = 0x00004000;
  static constexpr uint32_t kFlashEnd = 0x00088000;  // exclusive; includes the special page
  static constexpr uint32_t kRamBase = 0x20000000;
  static constexpr uint32_t kRamEnd = 0x20010000;
  static constexpr int kPage = 8192;

  BootSim();
  ~BootSim();
  BootSim(const BootSim&) = delete;
  BootSim& operator=(const BootSim&) = delete;

  // Path of the slave side, e.g. "/dev/pts/4".
  const std::string& PtyPath() const { return slavePath_; }

  // ---- control --------------------------------------------------------
  // Sends "UartBurnStart" (a reset into the boot loader): the link speed
  // returns to 115200 baud.
  void Announce();
  // Sends "Boot", then in a separate write "\r\nUartBurnStart\r\n".
  void AnnounceAfterNoise(const std::string& noise);
  // Sends a text line that is not part of the protocol.
  void SendLine(const std::string& text);
  // Announce automatically shortly after the host opens the port.
  void SetAnnounceOnOpen(bool on);
  // Announce as a new, erased chip this many ms after each launch (-1: never).
  void SetNewChipAfterLaunch(int ms);
  // Simulate the wire: bytes take 10 bit times at the current baud rate.
  void SetPacing(bool on);
  // Time a page write takes before its acknowledgement.
  void SetPageWriteMs(int ms);
  void SetLocked(bool locked);
  // Answer the next n data frames with "#$nak".
  void NakDataFrames(int n);
  // Refuse the data frame of every page n times before accepting it.
  void NakEachPage(int n);
  // A burst of n "#$nak" replies in a row: it starts at the next data frame
  // and goes on with every page command and data frame until n are sent.
  void NakBurst(int n);
  // Flip one bit of the next data frame as received (the CRC check fails).
  void CorruptNextDataFrame();
  // The next n page writes store a wrong byte but are acknowledged.
  void BadFlashWrites(int n);
  // Stop answering from the next command with this tag on ("" now).
  void SilentFrom(const std::string& tag);
  // The next command with this tag ("data" for a page's data frame) keeps
  // the chip busy this long before it answers; commands that come meanwhile
  // wait their turn, as on a chip.
  void SlowDown(const std::string& tag, int ms);
  // The next command with this tag keeps the chip busy until the host has
  // sent a command with the tag `until` (the port may close and open again
  // meanwhile): a chip that answers a run's command only once the next run
  // has asked its first question. Ten seconds at most.
  void HoldUntil(const std::string& tag, const std::string& until);
  // True while the chip holds an answer back so.
  bool Holding() const { return holding_; }
  // Just before it answers the next command with this tag ("data" for a
  // page's data frame), the chip sends this text.
  void SendBefore(const std::string& tag, const std::string& text);
  // Send the lines (replies and announcements) in two writes, 30 ms apart.
  void SetSplitLineEndings(LineSplit split);
  // Print every command to stderr.
  void SetVerbose(bool on);

  // ---- observation ----------------------------------------------------
  std::vector<uint8_t> ReadFlash(uint32_t address, size_t length) const;
  std::vector<uint8_t> ReadRam(uint32_t address, size_t length) const;
  void WriteFlash(uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<Command> Commands() const;
  int CountCommands(const std::string& tag) const;
  uint32_t EntryAddress() const;
  bool Locked() const;
  int FlashLaunches() const;
  int RamLaunches() const;
  uint32_t RamLaunchAddress() const;
  int ChipBaud() const;
  int CrcErrors() const;
  int Announcements() const;
  bool HostConnected() const { return connected_; }
  // Seconds the traffic so far needs on the wire at the speeds used, plus
  // the simulated page-write time: the bound no host can beat.
  double WireSeconds() const;
  void ClearCounters();

  // Runs fn on the simulator thread after the given delay.
  void Schedule(int ms, std::function<void()> fn);

private:
  using Clock = std::chrono::steady_clock;

  void Run();
  void ProcessInput();
  bool HandleCommand(const std::string& tag, const uint8_t* fields, Command& c);
  void HandleDataFrame(const uint8_t* frame);
  void Reply(const std::string& line);
  // What SlowDown and SendBefore asked for the command with this tag.
  void BeforeAnswer(const std::string& tag);
  void WaitForCommand(const std::string& tag);
  void SendRaw(const std::vector<uint8_t>& bytes);
  void WriteAll(const uint8_t* data, size_t length);
  void PaceBytes(size_t n);
  int HostBaud() const;
  void NewChip();
  void DoAnnounce(const std::string& noise);

  int master_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> holding_{false};

  mutable std::mutex mu_;  // guards everything below
  std::vector<std::pair<Clock::time_point, std::function<void()>>> scheduled_;
  std::vector<uint8_t> rx_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> ram_;
  int dataExpected_ = 0;
  uint32_t dataAddress_ = 0;
  bool dataRam_ = false;
  bool locked_ = false;
  uint32_t entry_ = 0;
  int flashLaunches_ = 0, ramLaunches_ = 0;
  uint32_t ramLaunchAddress_ = 0;
  int baud_ = 115200;
  std::vector<Command> commands_;
  int crcErrors_ = 0;
  int announcements_ = 0;
  bool announceOnOpen_ = false;
  int newChipAfterLaunchMs_ = -1;
  bool pacing_ = false;
  int pageWriteMs_ = 0;
  int nakFrames_ = 0;
  int nakEachPage_ = 0;
  std::map<uint32_t, int> pageNaks_;  // refusals so far, by page address
  int nakBurst_ = 0;
  bool nakBurstStarted_ = false;
  bool corruptNext_ = false;
  int badWrites_ = 0;
  std::map<std::string, int> slowDown_;
  std::map<std::string, std::string> holdUntil_;
  std::map<std::string, std::string> sendBefore_;
  std::string silentFrom_;
  bool silentArmed_ = false;
  bool silent_ = false;
  LineSplit lineSplit_ = LineSplit::None;
  bool verbose_ = false;
  double wireSeconds_ = 0;
  Clock::time_point rxWireFree_{};
};

}  // namespace bootsim
