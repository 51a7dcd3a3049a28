/*
 * Links the memory map, the settings file and the boot-loader's serial commands. Option objects
 * (`TOperations`, `TOpBatch`, `TPortSettings`) write and read their own keys, and
 * `SaveSettingsFile` and `LoadSettingsFile` drive them together with one `bin-N` section per image
 * row. `ValidateBin` turns a file name and load address into a status for a row: it opens only
 * regular files, reads the bytes it will send, then checks size and address against the flash or
 * RAM range. `CheckBinRows` then looks at all rows before a download, and the `Send*` encoders
 * build the frames sent over a `TUartDev`.
 */
#include "meminfo.h"

#include "inifile.h"
#include "prompt.h"
#include "uart.h"
#include "utils.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Both bounds are inclusive, and flash is tested before RAM.
int MemClassOf(uint32_t address) {
  if (address >= FLASH_LOW && address <= FLASH_HIGH) return mcFlash;
  if (address >= RAM_LOW && address <= RAM_HIGH) return mcRam;
  return mcNone;
}

// ---- Option objects -------------------------------------------------------

QString TOpSetEntry::Address() const { return text_.value_or(QStringLiteral("0x%1").arg(value_, 0, 16)); }

// A parsable text is kept only as the number, and `Address()` then rebuilds it as lowercase hex.
// Unparsable text is kept as typed, with the number 0, and `Address()` returns it unchanged. For
// example, "0x4000" gives 0x4000, while "zz" gives 0 and reads back as "zz".
void TOpSetEntry::SetAddress(const QString& text) {
  const std::optional<uint32_t> v = ParseAddress(text);
  value_ = v.value_or(0);
  text_ = v ? std::nullopt : std::optional<QString>(text);
}

// The option children take this object as their Qt parent, so they are deleted with it.
TOperations::TOperations(QObject* parent)
    : QObject(parent),
      verify_(new TOpVerify(this)),
      entry_(new TOpSetEntry(this)),
      readProtection_(new TFlashReadProtection(this)),
      writeProtection_(new TDummyOption(this)) {}

// The entry is written as `Address()` text, so an unparsed entry survives a save as it was typed.
void TOperations::SaveToIni(TIniFile& ini, const QString& section) const {
  ini.WriteBool(section, "download", download_);
  ini.WriteBool(section, "verify", verify_->Enabled());
  ini.WriteBool(section, "redownload", verify_->RedownloadOnFailure());
  ini.WriteString(section, "entry", entry_->Address());
  ini.WriteBool(section, "set-entry", entry_->Enabled());
  ini.WriteBool(section, "launch", launch_);
  ini.WriteBool(section, "protection.enabled", readProtection_->Enabled());
  ini.WriteBool(section, "protection.unlock", readProtection_->UnlockBeforeDownload());
  ini.WriteBool(section, "UseScript", useScript_);
}

// Missing keys turn on download, verify, redownload, set-entry and launch, and turn off
// protection, unlock and the script; the entry defaults to 0x4000.
void TOperations::LoadFromIni(const TIniFile& ini, const QString& section) {
  SetDownload(ini.ReadBool(section, "download", true));
  verify_->SetEnabled(ini.ReadBool(section, "verify", true));
  verify_->SetRedownloadOnFailure(ini.ReadBool(section, "redownload", true));
  entry_->SetEnabled(ini.ReadBool(section, "set-entry", true));
  entry_->SetAddress(ini.ReadString(section, "entry", "0x4000"));
  readProtection_->SetEnabled(ini.ReadBool(section, "protection.enabled", false));
  readProtection_->SetUnlockBeforeDownload(ini.ReadBool(section, "protection.unlock", false));
  SetLaunchApp(ini.ReadBool(section, "launch", true));
  SetUseScript(ini.ReadBool(section, "UseScript", false));
}

// The counter is a Qt child of the batch, which owns it.
TOpBatch::TOpBatch(QObject* parent) : QObject(parent), counter_(new TOpCounter(this)) {}

// The counter's text is reported before the limit's; an empty string means both keys parsed. The
// range reads "from -2147483648 to 2147483647".
QString TOpCounter::InvalidText() const {
  const QString range = QStringLiteral("is not a whole number from %1 to %2.").arg(INT32_MIN).arg(INT32_MAX);
  if (CurrentText) return QStringLiteral("Batch counter \"%1\" %2").arg(*CurrentText, range);
  if (LimitText) return QStringLiteral("Batch limit \"%1\" %2").arg(*LimitText, range);
  return QString();
}

namespace {

// A counter value: a missing key gives the default; a value that is no
// whole number in range is kept as it stands (the number takes the default).
void ReadCounterValue(const TIniFile& ini, const QString& section, const QString& key, int def, int& value,
                      std::optional<QString>& text) {
  // Resetting both first leaves no text from an earlier load when the key is now missing.
  value = def;
  text.reset();
  if (!ini.ValueExists(section, key)) return;
  const QString v = ini.ReadString(section, key, QString());
  // "12" sets the value to 12 with no text. "twelve" keeps the default as the value and "twelve"
  // as the text.
  if (const std::optional<int> n = TIniFile::ToInteger(v))
    value = *n;
  else
    text = v;
}

void WriteCounterValue(TIniFile& ini, const QString& section, const QString& key, int value,
                       const std::optional<QString>& text) {
  // Writing the kept text back means a bad value stays as it was instead of turning into the
  // default on the next save.
  if (text)
    ini.WriteString(section, key, *text);
  else
    ini.WriteInteger(section, key, value);
}

}  // namespace

void TOpBatch::SaveToIni(TIniFile& ini, const QString& section) const {
  ini.WriteBool(section, "batch", enabled_);
  WriteCounterValue(ini, section, "batch.current", counter_->Current, counter_->CurrentText);
  WriteCounterValue(ini, section, "batch.limit", counter_->Limit, counter_->LimitText);
}

// Missing keys give batch on, current 0 and limit -1.
void TOpBatch::LoadFromIni(const TIniFile& ini, const QString& section) {
  SetEnabled(ini.ReadBool(section, "batch", true));
  ReadCounterValue(ini, section, "batch.current", 0, counter_->Current, counter_->CurrentText);
  ReadCounterValue(ini, section, "batch.limit", -1, counter_->Limit, counter_->LimitText);
}

void TPortSettings::AssignToUart(TUartDev& uart) const {
  uart.SetPort(port_);
  uart.SetParity(parity_);
  uart.SetBaud(baud_);
  uart.SetDataBits(dataBits_);
  uart.SetStopBits(stopBits_);
}

void TPortSettings::SaveToIni(TIniFile& ini, const QString& section) const {
  ini.WriteString(section, "Port", port_);
  ini.WriteInteger(section, "Baud", baud_);
  ini.WriteString(section, "Parity", parity_);
  ini.WriteInteger(section, "DataBits", dataBits_);
  ini.WriteFloat(section, "StopBits", stopBits_);
  ini.WriteFloat(section, "Timeout", timeout_);
}

void TPortSettings::LoadFromIni(const TIniFile& ini, const QString& section) {
  QString port = ini.ReadString(section, "Port", QString());
  // With no "Port" text, the older "PortNumber" (default 1) is turned into a name; for example, 3
  // becomes `NormalizePortName("3")`.
  if (port.isEmpty()) port = NormalizePortName(QString::number(ini.ReadInteger(section, "PortNumber", 1)));
  SetPort(port);
  SetBaud(ini.ReadInteger(section, "Baud", 115200));
  SetParity(ini.ReadString(section, "Parity", QString()));
  SetDataBits(ini.ReadInteger(section, "DataBits", 8));
  SetStopBits(ini.ReadInteger(section, "StopBits", 1));
  SetTimeout(ini.ReadInteger(section, "Timeout", 10000));
}

// ---- Image rows -----------------------------------------------------------

namespace {

// The largest image the memory map can take, and one byte more: a file that
// holds more is too large wherever it goes, and is not read further.
constexpr int64_t kImageReadLimit = int64_t(FLASH_HIGH - FLASH_LOW) + 1;

// Opens a regular file for reading without waiting (a FIFO put in its place
// meanwhile would wait for a writer). -1 with errno set when it cannot be
// opened, or errno 0 when it is no regular file.
int OpenRegular(const QString& fileName, struct stat& st) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // errno is captured before `close`, which may change it; 0 marks "not a regular file" for the
    // caller.
    const int error = S_ISREG(st.st_mode) ? errno : 0;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Reads up to `limit` bytes; false with errno set when a read fails.
bool ReadUpTo(int fd, int64_t limit, QByteArray& bytes) {
  // The buffer is first sized to the whole limit and then cut to the bytes actually read. EINTR
  // retries the read, and 0 marks the end of the file.
  bytes.resize(qsizetype(limit));
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return true;
}

}  // namespace

TBinCheck ValidateBin(const QString& fileName, std::optional<uint32_t> address, QByteArray* bytes) {
  TBinCheck r;
  // Only a regular file is an image; anything else (a folder, a pipe, a
  // device) is refused, saying what it is, before it is opened, since
  // opening a pipe waits for a writer.
  struct stat st;
  // An empty name or ENOENT counts as a missing file; any other stat error is shown with its
  // system text.
  if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
    r.Status = fileName.isEmpty() || errno == ENOENT
                   ? QStringLiteral("ERROR: file not exists.")
                   : QStringLiteral("ERROR: file cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.Status = QStringLiteral("ERROR: %1").arg(NotARegularFileText(st.st_mode));
    return r;
  }
  // The file is checked again through the open descriptor because it may have been replaced after
  // `stat`; `OpenRegular` overwrites `st` with the new fstat result.
  const int fd = OpenRegular(fileName, st);
  if (fd < 0) {
    // errno 0: no longer a regular file (replaced since it was looked at).
    r.Status = errno == 0
                   ? QStringLiteral("ERROR: %1").arg(NotARegularFileText(st.st_mode))
                   : QStringLiteral("ERROR: file cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return r;
  }
  // The size checked is the size of the bytes read, so that what is sent is
  // what was checked, whatever happens to the file meanwhile.
  int64_t size = st.st_size;
  QByteArray content;
  if (bytes) {
    if (!ReadUpTo(fd, kImageReadLimit, content)) {
      r.Status = QStringLiteral("ERROR: file cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
      ::close(fd);
      return r;
    }
    // A read that stops short of the limit gives the exact size. A read that fills the limit means
    // the file is at least that large, so the size is at least the limit and fails every range
    // check as too large.
    size = content.size() < kImageReadLimit ? content.size() : std::max<int64_t>(st.st_size, kImageReadLimit);
  }
  ::close(fd);
  // A size of zero means an empty file, whether it came from `stat` or from the read.
  if (size <= 0) {
    r.Status = QStringLiteral("ERROR: bin file is empty");
    return r;
  }
  // The size is recorded before the address is checked, so a row with a bad address still shows
  // its file size.
  r.FileSize = size;
  r.Status = QStringLiteral("OK. file size = %1 B").arg(size);
  if (!address) {
    r.Status = QStringLiteral("ERROR: load address is not a 32-bit number");
    return r;
  }
  r.MemClass = MemClassOf(*address);
  // 64-bit arithmetic keeps address plus size from wrapping. `end` is one past the last byte.
  const uint64_t end = uint64_t(*address) + uint64_t(size);
  switch (r.MemClass) {
    case mcFlash:
      // Only flash needs page alignment; RAM takes any address inside its range.
      if (*address % FLASH_PAGE_SIZE != 0)
        r.Status = QStringLiteral("ERROR: address must be at flash page boundary");
      else if (end > FLASH_HIGH)
        r.Status = QStringLiteral("ERROR: memory capacity exceeded");
      else
        r.Valid = true;
      break;
    case mcRam:
      if (end > RAM_HIGH)
        r.Status = QStringLiteral("ERROR: memory capacity exceeded");
      else
        r.Valid = true;
      break;
    default:
      r.Status = QStringLiteral("ERROR: load address out of range");
  }
  // The bytes are handed out only for a valid image, so a caller never gets content alongside an
  // error.
  if (r.Valid && bytes) *bytes = content;
  return r;
}

bool InRange(int64_t value, int64_t low, int64_t high) { return low <= value && value <= high; }

// Ends are inclusive: whichever range starts first is tested for containing the other's start.
// [0,9] and [5,14] overlap, because 5 is in [0,9]; [0,9] and [10,19] do not.
bool IsOverlapped(int32_t s1, int32_t e1, int32_t s2, int32_t e2) {
  return s1 < s2 ? InRange(s2, s1, e1) : InRange(s1, s2, e2);
}

// Only checked rows are compared, each pair once in row order, and the first overlapping pair is
// reported. Either index pointer may be null.
bool FindOverlap(const std::vector<TBinRowState>& rows, size_t* first, size_t* second) {
  for (size_t j = 0; j < rows.size(); ++j) {
    if (!rows[j].Checked) continue;
    for (size_t k = j + 1; k < rows.size(); ++k) {
      if (!rows[k].Checked) continue;
      // The end is the last byte the image covers: address + size - 1.
      int32_t s1 = int32_t(rows[j].Address), e1 = int32_t(rows[j].Address + uint32_t(rows[j].FileSize) - 1);
      int32_t s2 = int32_t(rows[k].Address), e2 = int32_t(rows[k].Address + uint32_t(rows[k].FileSize) - 1);
      if (IsOverlapped(s1, e1, s2, e2)) {
        if (first) *first = j;
        if (second) *second = k;
        return true;
      }
    }
  }
  return false;
}

bool ReportInvalidRows(const std::vector<TBinRowState>& rows, IPrompt& prompt) {
  QString details;
  // Each checked row that failed validation adds a "name: status" line; unchecked rows are never
  // reported.
  for (const TBinRowState& r : rows)
    if (r.Checked && !r.Valid) details += QStringLiteral("\n%1: %2").arg(r.Name, r.Status);
  if (details.isEmpty()) return false;
  prompt.Error(QStringLiteral("Error"),
               QStringLiteral("One or more bin file(s) are not correctly configured.\n") + details);
  return true;
}

// Checks run in order: invalid rows stop at once, then an empty selection and then any overlap
// each ask a question that can stop the download.
bool CheckBinRows(const std::vector<TBinRowState>& rows, IPrompt& prompt) {
  if (ReportInvalidRows(rows, prompt)) return false;
  int checked = 0;
  for (const TBinRowState& r : rows) checked += r.Checked;
  if (checked == 0 &&
      !prompt.Confirm(QStringLiteral("Warning"),
                      QStringLiteral("No bin file is selected to be downloaded or verified.\n\n"
                                     "Are you sure to proceed?"),
                      false))
    return false;
  if (FindOverlap(rows) &&
      !prompt.Confirm(QStringLiteral("Warning"),
                      QStringLiteral("Overlapping among bin files detected.\n\nAre you sure to proceed?"), true))
    return false;
  return true;
}

// Address 0x1FFFABCD shows as "0x1FFF ABCD". The whole text is uppercased, then the prefix is
// turned back to "0x".
QString FormatMapAddress(uint32_t address) {
  return QStringLiteral("0x%1 %2")
      .arg(address >> 16, 4, 16, QChar('0'))
      .arg(address & 0xFFFF, 4, 16, QChar('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// The mapping is linear and top-down: FLASH_HIGH lands on `mapTop` and FLASH_LOW on `mapTop +
// mapHeight`. With a height of 100, the middle of flash lands 50 pixels below the top.
int MapY(uint32_t address, int mapTop, int mapHeight) {
  double v = (double(FLASH_HIGH) - double(address)) * mapHeight / double(FLASH_HIGH - FLASH_LOW);
  return mapTop + int(std::nearbyint(v));  // the default rounding mode: ties to even
}

// ---- Boot-loader command encoders ----------------------------------------

namespace {

void WriteU32(TUartDev& uart, uint32_t v) {
  // Little-endian: 0x12345678 goes out as 78 56 34 12.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  uart.Write(b, 4);
}

void WriteTag(TUartDev& uart, const char* tag) {
  // Exactly seven bytes are sent; each tag has seven characters, and its terminating NUL is not
  // sent.
  uart.Write(reinterpret_cast<const uint8_t*>(tag), 7);
}

}  // namespace

// The frame is 13 bytes: a tag, a 4-byte little-endian address and the low 16 bits of the size,
// low byte first.
void SendPageCmd(TUartDev& uart, uint32_t address, int size, const char* tag) {
  WriteTag(uart, tag);
  WriteU32(uart, address);
  uint8_t s[2] = {uint8_t(size), uint8_t(size >> 8)};
  uart.Write(s, 2);
}

void SendStart(TUartDev& uart, uint32_t address, int size) { SendPageCmd(uart, address, size, "#$start"); }

void SendData(TUartDev& uart, int size, const uint8_t* buffer) {
  // A payload of at least one byte is sent, followed by its CRC-16, low byte first.
  if (size < 1) throw std::runtime_error("read len = 0");
  uart.Write(buffer, size);
  uint16_t crc = Crc16(buffer, size);
  uint8_t c[2] = {uint8_t(crc), uint8_t(crc >> 8)};
  uart.Write(c, 2);
}

void SendSetEntry(TUartDev& uart, uint32_t address) { WriteTag(uart, "#$setja"); WriteU32(uart, address); }
void SendJumpFlash(TUartDev& uart) { WriteTag(uart, "#$jumpp"); }
void SendJumpRam(TUartDev& uart, uint32_t address) { WriteTag(uart, "#$jumpd"); WriteU32(uart, address); }
void SendSetBaud(TUartDev& uart, uint32_t baud) { WriteTag(uart, "#$sbaud"); WriteU32(uart, baud); }
void SendReadPage(TUartDev& uart, uint32_t address) { WriteTag(uart, "#$readd"); WriteU32(uart, address); }
void SendQueryLock(TUartDev& uart) { WriteTag(uart, "#$state"); }
void SendLock(TUartDev& uart) { WriteTag(uart, "#$lockk"); }
void SendUnlock(TUartDev& uart) { WriteTag(uart, "#$unlck"); }

// ---- Settings file --------------------------------------------------------

void SaveBinRow(TIniFile& ini, const QString& section, const TBinRowIni& row) {
  ini.WriteString(section, "Name", row.Name);
  ini.WriteBool(section, "Checked", row.Checked);
  ini.WriteString(section, "FileName", row.FileName);
  // A parsable address is stored as a signed 32-bit integer, so addresses from 0x80000000 on are
  // written negative. Unparsable text is saved as typed.
  if (const std::optional<uint32_t> address = ParseAddress(row.Address))
    ini.WriteInteger(section, "Address", int32_t(*address));
  else
    ini.WriteString(section, "Address", row.Address);
}

TBinRowIni LoadBinRow(const TIniFile& ini, const QString& section) {
  TBinRowIni row;
  row.FileName = ini.ReadString(section, "FileName", QString());
  // The file holds a 32-bit number, as a decimal (addresses from 0x80000000
  // on are written negative) or in hexadecimal. Anything else stays as it
  // is, for the row to refuse: read as the default, it would put the image
  // at 0x4000.
  const QString text = ini.ReadString(section, "Address", QStringLiteral("16384"));
  // "16384" gives 0x4000, "-2147483648" gives 0x80000000 and "4294967295" gives 0xffffffff; values
  // outside that span stay as text.
  const std::optional<int64_t> value = ParseWholeNumber(text);
  if (value && *value >= INT32_MIN && *value <= int64_t(UINT32_MAX))
    row.Address = QStringLiteral("0x%1").arg(uint32_t(*value), 0, 16);
  else
    row.Address = text;
  // A row with no "Checked" key stays unchecked. The row name is not read here.
  row.Checked = ini.ReadBool(section, "Checked", false);
  return row;
}

void SaveSettingsFile(TIniFile& ini, const TPortSettings& port, const QString& script,
                      const TOperations& operations, const TOpBatch& batch,
                      const std::vector<TBinRowIni>& rows) {
  ini.WriteAll([&] {
    port.SaveToIni(ini, "uart");
    // Both bounds are written on every save, but the load path here never reads them.
    ini.WriteInteger("main", "MIN_ADDR", int(FLASH_LOW));
    ini.WriteInteger("main", "MAX_ADDR", int(FLASH_HIGH));
    // A script that is as the file holds it keeps the value as written: a
    // value may read as this text and still differ from how it would be
    // written now (a backslash before another character, the bytes of an
    // 8-bit code page read as Latin-1).
    if (!ini.ValueExists("options", "script") ||
        TIniFile::DecodeMultiLine(ini.ReadString("options", "script", QString())) != script)
      ini.WriteString("options", "script", TIniFile::EncodeMultiLine(script));
    operations.SaveToIni(ini, "options");
    batch.SaveToIni(ini, "options");
    // Sections are named by position (bin-0, bin-1, …), matching the indexes `LoadSettingsFile`
    // reads back.
    for (size_t i = 0; i < rows.size(); ++i) SaveBinRow(ini, QStringLiteral("bin-%1").arg(i), rows[i]);
  });
}

void LoadSettingsFile(const TIniFile& ini, TPortSettings& port, QString& script,
                      TOperations& operations, TOpBatch& batch, std::vector<TBinRowIni>& rows) {
  // Only as many rows are loaded as `rows` already holds; the caller sizes the vector.
  port.LoadFromIni(ini, "uart");
  script = TIniFile::DecodeMultiLine(ini.ReadString("options", "script", QString()));
  operations.LoadFromIni(ini, "options");
  batch.LoadFromIni(ini, "options");
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = LoadBinRow(ini, QStringLiteral("bin-%1").arg(i));
}
