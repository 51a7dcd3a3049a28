/*
 * Runs a simulated boot loader on the master side of a pseudo-terminal. The constructor starts one
 * thread, Run, which polls the master, runs work that Schedule has made due, and feeds received
 * bytes to ProcessInput. ProcessInput splits those bytes into 7-byte command tags with their
 * fields or, after an accepted "#$start" or "#$stram", into one data frame plus a 2-byte CRC.
 * HandleCommand and HandleDataFrame update the modelled flash, RAM, lock, entry and baud state and
 * answer through Reply or SendRaw, both of which end in WriteAll. The control and observation
 * methods share that state with the thread under mu_, which the thread releases whenever it
 * writes, paces or sleeps.
 */
#include "bootsim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace bootsim {

namespace {

// Maps a termios speed constant to bits per second; any speed not in the table gives 0, which
// HostBaud passes on as unknown.
int SpeedToInt(speed_t s) {
  static const std::pair<speed_t, int> table[] = {
      {B110, 110},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
      {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
      {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (auto& e : table)
    if (e.first == s) return e.second;
  return 0;
}

// Little-endian: the bytes 00 40 00 00 give 0x4000.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Field bytes after each tag; -1 for a tag the boot loader does not know.
int FieldBytes(const std::string& tag) {
  if (tag == "#$start" || tag == "#$stram") return 6;
  if (tag == "#$setja" || tag == "#$jumpd" || tag == "#$sbaud" || tag == "#$readd") return 4;
  if (tag == "#$jumpp" || tag == "#$state" || tag == "#$lockk" || tag == "#$unlck") return 0;
  return -1;
}

}  // namespace

// Prints the tag with its address and size, with its one 4-byte argument, or alone, as the tag's
// field count calls for; e.g. "#$start 0x4000 8192".
std::string Describe(const Command& c) {
  char buf[96];
  if (c.tag == "#$start" || c.tag == "#$stram")
    snprintf(buf, sizeof buf, "%s 0x%x %u", c.tag.c_str(), c.arg, c.size);
  else if (FieldBytes(c.tag) == 4)
    snprintf(buf, sizeof buf, "%s 0x%x", c.tag.c_str(), c.arg);
  else
    snprintf(buf, sizeof buf, "%s", c.tag.c_str());
  return buf;
}

// A reflected CRC-16 with polynomial 0xA001, start value 0xFFFF and no final inversion, worked one
// bit per inner step.
uint16_t Crc16Modbus(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

BootSim::BootSim()
    : flash_(kFlashEnd, 0xFF), ram_(kRamEnd - kRamBase, 0) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error(std::string("bootsim: cannot create a pseudo-terminal: ") + strerror(errno));
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0)
    throw std::runtime_error("bootsim: ptsname failed");
  slavePath_ = name;
  // Raw mode before anyone opens the slave, so that nothing of the first
  // bytes is echoed or translated. Closing it again lets the master see the
  // host's open as the end of the hang-up condition.
  int slave = open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) throw std::runtime_error(std::string("bootsim: cannot open ") + name);
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(slave, TCSANOW, &tio);
  close(slave);
  // Non-blocking, so a full pty buffer makes write return EAGAIN and WriteAll can keep checking
  // stop_ instead of blocking.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Started last, once the pty and both memories are ready, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

BootSim::~BootSim() {
  // Run sees stop_ within one 5 ms poll; the descriptor is closed only after the join, so the
  // thread never uses a closed one.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) close(master_);
}

// ---- control --------------------------------------------------------------

void BootSim::Schedule(int ms, std::function<void()> fn) {
  // The delay counts from now; the work runs on the first pass of Run after it falls due, so about
  // 5 ms late at most unless the thread is busy.
  std::lock_guard<std::mutex> g(mu_);
  scheduled_.emplace_back(Clock::now() + std::chrono::milliseconds(ms), std::move(fn));
}

// These hand their work to the simulator thread, so that all protocol output comes from that one
// thread in order.
void BootSim::Announce() { Schedule(0, [this] { DoAnnounce(std::string()); }); }
void BootSim::AnnounceAfterNoise(const std::string& noise) { Schedule(0, [this, noise] { DoAnnounce(noise); }); }
void BootSim::SendLine(const std::string& text) { Schedule(0, [this, text] { Reply(text); }); }

void BootSim::SetAnnounceOnOpen(bool on) { std::lock_guard<std::mutex> g(mu_); announceOnOpen_ = on; }
void BootSim::SetNewChipAfterLaunch(int ms) { std::lock_guard<std::mutex> g(mu_); newChipAfterLaunchMs_ = ms; }
void BootSim::SetPacing(bool on) { std::lock_guard<std::mutex> g(mu_); pacing_ = on; }
void BootSim::SetPageWriteMs(int ms) { std::lock_guard<std::mutex> g(mu_); pageWriteMs_ = ms; }
void BootSim::SetLocked(bool locked) { std::lock_guard<std::mutex> g(mu_); locked_ = locked; }
void BootSim::NakDataFrames(int n) { std::lock_guard<std::mutex> g(mu_); nakFrames_ = n; }
void BootSim::NakEachPage(int n) {
  std::lock_guard<std::mutex> g(mu_);
  nakEachPage_ = n;
  // Forgets the refusals so far, so the new count applies to every page afresh: after
  // NakEachPage(2) each page address is refused twice and taken on the third try.
  pageNaks_.clear();
}
void BootSim::NakBurst(int n) {
  std::lock_guard<std::mutex> g(mu_);
  nakBurst_ = n;
  // The burst begins only at the next data frame with a good CRC; until then no page command is
  // refused on its account.
  nakBurstStarted_ = false;
}
void BootSim::CorruptNextDataFrame() { std::lock_guard<std::mutex> g(mu_); corruptNext_ = true; }
void BootSim::BadFlashWrites(int n) { std::lock_guard<std::mutex> g(mu_); badWrites_ = n; }
void BootSim::SetSplitLineEndings(LineSplit split) { std::lock_guard<std::mutex> g(mu_); lineSplit_ = split; }
void BootSim::SetVerbose(bool on) { std::lock_guard<std::mutex> g(mu_); verbose_ = on; }

void BootSim::SilentFrom(const std::string& tag) {
  std::lock_guard<std::mutex> g(mu_);
  // An empty tag silences the chip at once; any other tag is armed, and ProcessInput turns silence
  // on when it arrives. Only DoAnnounce ends the silence.
  if (tag.empty()) {
    silent_ = true;
  } else {
    silentFrom_ = tag;
    silentArmed_ = true;
  }
}

// ---- observation ----------------------------------------------------------

std::vector<uint8_t> BootSim::ReadFlash(uint32_t address, size_t length) const {
  std::lock_guard<std::mutex> g(mu_);
  // The read is clipped to the end of flash: address 0x87000 with length 8192 returns 0x1000
  // bytes, and an address past the end returns nothing.
  if (address >= flash_.size()) return {};
  length = std::min(length, flash_.size() - address);
  return std::vector<uint8_t>(flash_.begin() + address, flash_.begin() + address + length);
}

std::vector<uint8_t> BootSim::ReadRam(uint32_t address, size_t length) const {
  std::lock_guard<std::mutex> g(mu_);
  // Only addresses inside RAM give bytes, and the length is clipped to its end.
  if (address < kRamBase || address >= kRamEnd) return {};
  size_t off = address - kRamBase;
  length = std::min(length, ram_.size() - off);
  return std::vector<uint8_t>(ram_.begin() + off, ram_.begin() + off + length);
}

void BootSim::WriteFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> g(mu_);
  // Bytes past the end of flash are dropped; neither the lock nor kFlashBase is checked, so a test
  // can preset any byte.
  for (size_t i = 0; i < bytes.size() && address + i < flash_.size(); ++i) flash_[address + i] = bytes[i];
}

std::vector<Command> BootSim::Commands() const { std::lock_guard<std::mutex> g(mu_); return commands_; }

int BootSim::CountCommands(const std::string& tag) const {
  std::lock_guard<std::mutex> g(mu_);
  return int(std::count_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.tag == tag; }));
}

uint32_t BootSim::EntryAddress() const { std::lock_guard<std::mutex> g(mu_); return entry_; }
bool BootSim::Locked() const { std::lock_guard<std::mutex> g(mu_); return locked_; }
int BootSim::FlashLaunches() const { std::lock_guard<std::mutex> g(mu_); return flashLaunches_; }
int BootSim::RamLaunches() const { std::lock_guard<std::mutex> g(mu_); return ramLaunches_; }
uint32_t BootSim::RamLaunchAddress() const { std::lock_guard<std::mutex> g(mu_); return ramLaunchAddress_; }
int BootSim::ChipBaud() const { std::lock_guard<std::mutex> g(mu_); return baud_; }
int BootSim::CrcErrors() const { std::lock_guard<std::mutex> g(mu_); return crcErrors_; }
int BootSim::Announcements() const { std::lock_guard<std::mutex> g(mu_); return announcements_; }
double BootSim::WireSeconds() const { std::lock_guard<std::mutex> g(mu_); return wireSeconds_; }

void BootSim::ClearCounters() {
  std::lock_guard<std::mutex> g(mu_);
  // Only the command log, the wire time and the CRC error count restart; launches, announcements
  // and both memories stay.
  commands_.clear();
  wireSeconds_ = 0;
  crcErrors_ = 0;
}

// ---- the simulator thread -------------------------------------------------
// The thread holds mu_ while it works, and releases it while it writes to the
// pty or sleeps, so that observers never wait for the host.

void BootSim::Run() {
  // The lock is held for the whole loop except where it is released on purpose; ProcessInput and
  // the handlers rely on holding it.
  std::unique_lock<std::mutex> lk(mu_);
  bool wasConnected = false;
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    // Scheduled work that is due.
    auto now = Clock::now();
    for (size_t i = 0; i < scheduled_.size();) {
      if (scheduled_[i].first <= now) {
        // The work is moved out and erased before it runs, because it may release mu_ while
        // writing and let Schedule append, which could move the vector under it. i is not advanced
        // after a call, since the next entry has moved into slot i.
        auto fn = std::move(scheduled_[i].second);
        scheduled_.erase(scheduled_.begin() + long(i));
        fn();
        now = Clock::now();
      } else {
        ++i;
      }
    }
    lk.unlock();
    pollfd p{master_, POLLIN, 0};
    // The 5 ms timeout bounds how late stop_ and scheduled work are noticed.
    int r = poll(&p, 1, 5);
    lk.lock();
    if (r < 0) continue;
    // POLLHUP on the master means no process holds the slave open; connected_ mirrors that for
    // HostConnected.
    bool hup = (p.revents & POLLHUP) != 0;
    connected_ = !hup;
    if (hup) {
      if (wasConnected) {  // the host closed the port: the link is idle again
        // Half-received commands and frames are dropped and the speed returns to 115200, as after
        // a reset, so the next opener starts from an idle link.
        rx_.clear();
        dataExpected_ = 0;
        baud_ = 115200;
      }
      wasConnected = false;
      lk.unlock();
      // While nobody holds the slave, poll reports POLLHUP at once, so this sleep keeps the loop
      // from spinning.
      usleep(5000);
      lk.lock();
      continue;
    }
    if (!wasConnected) {
      wasConnected = true;
      // Only the first pass after an open schedules the announcement, 150 ms after the open is
      // seen.
      if (announceOnOpen_)
        scheduled_.emplace_back(Clock::now() + std::chrono::milliseconds(150), [this] { DoAnnounce(std::string()); });
    }
    if (!(p.revents & POLLIN)) continue;
    ssize_t n = read(master_, buf.data(), buf.size());
    if (n <= 0) continue;
    // Counts 10 bit times per byte at the chip's speed: 8194 bytes, a page with its CRC, add about
    // 0.711 s at 115200 baud.
    wireSeconds_ += double(n) * 10.0 / baud_;
    if (pacing_) {
      // The bytes arrive no faster than the wire carries them.
      auto dt = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(n) * 10.0 / baud_));
      // rxWireFree_ is when the simulated wire is next free; taking the later of it and now keeps
      // idle time from being banked, so a burst after a pause still waits its full time.
      rxWireFree_ = std::max(rxWireFree_, Clock::now()) + dt;
      auto until = rxWireFree_;
      lk.unlock();
      std::this_thread::sleep_until(until);
      lk.lock();
    }
    // While the chip is silent, received bytes are thrown away rather than buffered.
    if (silent_) continue;
    rx_.insert(rx_.end(), buf.begin(), buf.begin() + n);
    ProcessInput();
  }
}

void BootSim::ProcessInput() {
  // pos counts the bytes consumed; they are erased once at the end, so a partial command or frame
  // stays in rx_ for the next read.
  size_t pos = 0;
  while (!silent_) {
    size_t avail = rx_.size() - pos;
    if (dataExpected_ > 0) {
      // A data frame is the size from the accepted start command plus two CRC bytes: size 8192
      // waits for 8194 bytes.
      size_t need = size_t(dataExpected_) + 2;
      if (avail < need) break;
      std::vector<uint8_t> frame(rx_.begin() + long(pos), rx_.begin() + long(pos + need));
      pos += need;
      HandleDataFrame(frame.data());
      continue;
    }
    if (avail < 7) break;
    std::string tag(reinterpret_cast<const char*>(rx_.data() + pos), 7);
    int fields = FieldBytes(tag);
    if (fields < 0) {  // not a command: resynchronise on the next byte
      ++pos;
      continue;
    }
    // A known tag waits until all its field bytes are in; "#$start" needs 13 bytes in all.
    if (avail < size_t(7 + fields)) break;
    std::vector<uint8_t> f(rx_.begin() + long(pos + 7), rx_.begin() + long(pos + 7 + size_t(fields)));
    pos += size_t(7 + fields);
    Command c;
    c.tag = tag;
    c.hostBaud = HostBaud();
    c.chipBaud = baud_;
    // Silence starts before the command is handled, so the matching command is logged but not
    // answered.
    if (silentArmed_ && tag == silentFrom_) {
      silent_ = true;
      silentArmed_ = false;
    }
    HandleCommand(tag, f.data(), c);
  }
  // Once the chip is silent, whatever remains unparsed is discarded.
  if (silent_) pos = rx_.size();
  rx_.erase(rx_.begin(), rx_.begin() + long(pos));
}

bool BootSim::HandleCommand(const std::string& tag, const uint8_t* f, Command& c) {
  if (tag == "#$start" || tag == "#$stram") {
    c.arg = U32(f);
    // The size field is 16-bit little-endian: the bytes 00 20 give 8192.
    c.size = uint32_t(f[4]) | uint32_t(f[5]) << 8;
  } else if (FieldBytes(tag) == 4) {
    c.arg = U32(f);
  }
  // Every parsed command is logged, including the one that has just started the silence.
  commands_.push_back(c);
  if (verbose_) fprintf(stderr, "bootsim: %s\n", Describe(c).c_str());
  if (silent_) return true;
  BeforeAnswer(tag);

  if (tag == "#$start" || tag == "#$stram") {
    bool ram = tag == "#$stram";
    // A zero size is range-checked as 65536 bytes but is refused anyway by the test below.
    uint32_t size = c.size ? c.size : 65536;
    // RAM accepts a start command while locked; flash needs the lock off and the whole range
    // between kFlashBase and kFlashEnd. The 64-bit sum keeps an address near 0xFFFFFFFF from
    // wrapping past the end check.
    bool ok = ram ? (c.arg >= kRamBase && uint64_t(c.arg) + size <= kRamEnd)
                  : (!locked_ && c.arg >= kFlashBase && uint64_t(c.arg) + size <= kFlashEnd);
    if (!ok || c.size == 0) {
      Reply("#$nak");
      return true;
    }
    // Once a burst has begun at a data frame, page commands are refused too: NakBurst(3) refuses
    // one data frame and then the next two start commands, and the last of these clears
    // nakBurstStarted_.
    if (nakBurstStarted_ && nakBurst_ > 0) {
      if (--nakBurst_ == 0) nakBurstStarted_ = false;
      Reply("#$nak");
      return true;
    }
    // These make ProcessInput read the next size+2 bytes as one data frame for this address and
    // memory.
    dataExpected_ = int(c.size);
    dataAddress_ = c.arg;
    dataRam_ = ram;
    Reply("#$ack");
  } else if (tag == "#$setja") {
    entry_ = c.arg;
    Reply("#$ack");
  } else if (tag == "#$jumpp" || tag == "#$jumpd") {
    // A launch gets no reply; with SetNewChipAfterLaunch set to 0 or more, the chip is wiped and
    // announces itself after that delay.
    if (tag == "#$jumpp") {
      ++flashLaunches_;
    } else {
      ++ramLaunches_;
      ramLaunchAddress_ = c.arg;
    }
    if (newChipAfterLaunchMs_ >= 0)
      scheduled_.emplace_back(Clock::now() + std::chrono::milliseconds(newChipAfterLaunchMs_), [this] {
        NewChip();
        DoAnnounce(std::string());
      });
  } else if (tag == "#$sbaud") {
    Reply("#$ack");
    baud_ = int(c.arg);  // both sides change speed after the acknowledgement
  } else if (tag == "#$readd") {
    if (c.arg >= kRamBase && uint64_t(c.arg) + kPage <= kRamEnd) {  // RAM reads back too
      size_t off = c.arg - kRamBase;
      SendRaw(std::vector<uint8_t>(ram_.begin() + long(off), ram_.begin() + long(off) + kPage));
      return true;
    }
    // Flash reads need the lock off and a whole page in range; the answer is the raw 8192 bytes
    // with no line ending.
    if (locked_ || c.arg < kFlashBase || uint64_t(c.arg) + kPage > kFlashEnd) {
      Reply("#$nak");
      return true;
    }
    SendRaw(std::vector<uint8_t>(flash_.begin() + c.arg, flash_.begin() + c.arg + kPage));
  } else if (tag == "#$state") {
    Reply(locked_ ? "#$lck" : "#$ulk");
  } else if (tag == "#$lockk") {
    locked_ = true;
    Reply("#$ack");
  } else if (tag == "#$unlck") {
    // Removing the protection erases the flash, as real parts do.
    std::fill(flash_.begin() + kFlashBase, flash_.end(), 0xFF);
    locked_ = false;
    Reply("#$ack");
  }
  return true;
}

void BootSim::SlowDown(const std::string& tag, int ms) {
  std::lock_guard<std::mutex> g(mu_);
  slowDown_[tag] = ms;
}

void BootSim::HoldUntil(const std::string& tag, const std::string& until) {
  std::lock_guard<std::mutex> g(mu_);
  holdUntil_[tag] = until;
}

// Called with mu_ held; reads the host's bytes, without answering them,
// until they hold a command with this tag, and leaves them to be processed
// after the command in work. A hang-up drops what came before it, as on a
// link that went idle.
void BootSim::WaitForCommand(const std::string& tag) {
  // mu_ is released for the wait so that control and observation calls go on, and holding_ lets
  // tests see the wait.
  std::vector<uint8_t> pending, buf(4096);
  bool hungUp = false;
  holding_ = true;
  mu_.unlock();
  // The wait ends after ten seconds whether or not the tag came. The search runs over everything
  // gathered so far, so it also finds a tag split across reads.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!stop_ && Clock::now() < until &&
         std::search(pending.begin(), pending.end(), tag.begin(), tag.end()) == pending.end()) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    if (p.revents & POLLHUP) {
      pending.clear();
      hungUp = true;
      usleep(5000);
      continue;
    }
    ssize_t n = read(master_, buf.data(), buf.size());
    if (n > 0) pending.insert(pending.end(), buf.begin(), buf.begin() + n);
  }
  mu_.lock();
  holding_ = false;
  if (hungUp) baud_ = 115200;
  // The bytes are appended at the end of rx_, so the position ProcessInput holds stays valid and
  // these bytes are parsed after the command being answered.
  rx_.insert(rx_.end(), pending.begin(), pending.end());
}

void BootSim::SendBefore(const std::string& tag, const std::string& text) {
  std::lock_guard<std::mutex> g(mu_);
  sendBefore_[tag] = text;
}

void BootSim::BeforeAnswer(const std::string& tag) {
  // Each request is one-shot: it is copied out and erased before mu_ may be released, so a later
  // command with the same tag is answered normally. The order is delay, then hold, then the extra
  // text.
  if (auto slow = slowDown_.find(tag); slow != slowDown_.end()) {
    const int ms = slow->second;
    slowDown_.erase(slow);
    mu_.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    mu_.lock();
  }
  if (auto hold = holdUntil_.find(tag); hold != holdUntil_.end()) {
    const std::string until = hold->second;
    holdUntil_.erase(hold);
    WaitForCommand(until);
  }
  if (auto text = sendBefore_.find(tag); text != sendBefore_.end()) {
    const std::string bytes = text->second;
    sendBefore_.erase(text);
    WriteAll(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

void BootSim::HandleDataFrame(const uint8_t* frame) {
  // dataExpected_ is cleared first, so the bytes after this frame are read as commands whatever
  // the outcome.
  int n = dataExpected_;
  dataExpected_ = 0;
  BeforeAnswer("data");
  std::vector<uint8_t> data(frame, frame + n);
  if (corruptNext_) {
    corruptNext_ = false;
    // Flips bit 4 of the middle byte after the frame is copied, so the CRC from the wire no longer
    // matches; in a page of 8192 it is byte 4096.
    data[size_t(n) / 2] ^= 0x10;
  }
  uint16_t wire = uint16_t(frame[n] << 8 | frame[n + 1]);  // high byte first
  bool crcOk = Crc16Modbus(data.data(), data.size()) == wire;
  if (!crcOk) ++crcErrors_;
  // Refusals are checked in this order: bad CRC, burst, the NakDataFrames count, then the per-page
  // count. A frame with a bad CRC uses up none of the counts.
  if (crcOk && nakBurst_ > 0) {
    nakBurstStarted_ = --nakBurst_ > 0;
    Reply("#$nak");
    return;
  }
  if (!crcOk || nakFrames_ > 0) {
    if (crcOk) --nakFrames_;
    Reply("#$nak");
    return;
  }
  // operator[] starts an unseen page at zero refusals.
  if (pageNaks_[dataAddress_] < nakEachPage_) {
    ++pageNaks_[dataAddress_];
    Reply("#$nak");
    return;
  }
  if (pageWriteMs_ > 0) {
    int ms = pageWriteMs_;
    // The write time counts toward WireSeconds whether or not pacing is on.
    wireSeconds_ += ms / 1000.0;
    mu_.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    mu_.lock();
  }
  if (badWrites_ > 0) {
    --badWrites_;
    // The stored byte is wrong but the reply is still "#$ack", so only a read-back shows it.
    data[0] ^= 0x01;
  }
  if (dataRam_)
    std::copy(data.begin(), data.end(), ram_.begin() + (dataAddress_ - kRamBase));
  else
    std::copy(data.begin(), data.end(), flash_.begin() + dataAddress_);
  Reply("#$ack");
}

void BootSim::NewChip() {
  // Only the chip's contents and state are reset; the counters and the command log stay.
  std::fill(flash_.begin() + kFlashBase, flash_.end(), 0xFF);
  std::fill(ram_.begin(), ram_.end(), 0);
  locked_ = false;
  entry_ = 0;
}

void BootSim::DoAnnounce(const std::string& noise) {
  // An announcement acts as a reset: the speed, any expected data frame and silence all return to
  // their start state.
  baud_ = 115200;
  dataExpected_ = 0;
  silent_ = false;
  ++announcements_;
  if (!noise.empty()) {
    std::string n = noise;
    WriteAll(reinterpret_cast<const uint8_t*>(n.data()), n.size());
    mu_.unlock();
    // The 30 ms pause puts the noise and the announcement into separate writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mu_.lock();
  }
  WriteAll(reinterpret_cast<const uint8_t*>("\r\n"), 2);
  Reply("UartBurnStart");
}

void BootSim::Reply(const std::string& line) {
  const std::string l = line + "\r\n";
  if (lineSplit_ == LineSplit::None) {
    WriteAll(reinterpret_cast<const uint8_t*>(l.data()), l.size());
    return;
  }
  // For "#$ack", BeforeLineEnd writes 5 bytes and then "\r\n", and BetweenCrAndLf writes 6 bytes
  // and then "\n".
  const size_t first = lineSplit_ == LineSplit::BeforeLineEnd ? line.size() : line.size() + 1;
  WriteAll(reinterpret_cast<const uint8_t*>(l.data()), first);
  mu_.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  mu_.lock();
  WriteAll(reinterpret_cast<const uint8_t*>(l.data()) + first, l.size() - first);
}

void BootSim::SendRaw(const std::vector<uint8_t>& bytes) { WriteAll(bytes.data(), bytes.size()); }

void BootSim::PaceBytes(size_t n) {
  // Seven bytes at 115200 baud take about 0.61 ms; the time is always counted but is slept only
  // with pacing on.
  double secs = double(n) * 10.0 / baud_;
  wireSeconds_ += secs;
  if (!pacing_) return;
  mu_.unlock();
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  mu_.lock();
}

// Called with mu_ held; releases it while waiting for the pty.
void BootSim::WriteAll(const uint8_t* data, size_t length) {
  PaceBytes(length);
  // The bytes are copied while mu_ is still held, before it is released for the write.
  std::vector<uint8_t> copy(data, data + length);
  mu_.unlock();
  size_t done = 0;
  while (done < copy.size() && !stop_) {
    ssize_t w = write(master_, copy.data() + done, copy.size() - done);
    if (w > 0) {
      done += size_t(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      // EAGAIN means the pty buffer is full: poll waits up to 10 ms for room, and then the loop
      // tries again.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 10);
      if (p.revents & POLLHUP) break;  // nobody listens any more
    } else {
      // Any other error, or a write of zero bytes, gives up on the rest.
      break;
    }
  }
  mu_.lock();
}

int BootSim::HostBaud() const {
  termios tio{};
  // Gives the speed the host set on its tty, read through the master, or 0 when it cannot be read
  // or is not in SpeedToInt's table.
  if (tcgetattr(master_, &tio) != 0) return 0;
  return SpeedToInt(cfgetospeed(&tio));
}

}  // namespace bootsim
