#include "meminfo.h"

#include "inifile.h"
#include "prompt.h"
#include "uart.h"
#include "utils.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

int MemClassOf(uint32_t address) {
  if (address >= FLASH_LOW && address <= FLASH_HIGH) return mcFlash;
  if (address >= RAM_LOW && address <= RAM_HIGH) return mcRam;
  return mcNone;
}

// ---- Option objects -------------------------------------------------------

QString TOpSetEntry::Address() const { return QStringLiteral("0x%1").arg(value_, 0, 16); }

void TOpSetEntry::SetAddress(const QString& text) {
  uint32_t v = uint32_t(ParseNumber(text));
  if (v != value_) value_ = v;
}

TOperations::TOperations(QObject* parent)
    : QObject(parent),
      verify_(new TOpVerify(this)),
      entry_(new TOpSetEntry(this)),
      readProtection_(new TFlashReadProtection(this)),
      writeProtection_(new TDummyOption(this)) {}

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

TOpBatch::TOpBatch(QObject* parent) : QObject(parent), counter_(new TOpCounter(this)) {}

void TOpBatch::SaveToIni(TIniFile& ini, const QString& section) const {
  ini.WriteBool(section, "batch", enabled_);
  ini.WriteInteger(section, "batch.current", counter_->Current);
  ini.WriteInteger(section, "batch.limit", counter_->Limit);
}

void TOpBatch::LoadFromIni(const TIniFile& ini, const QString& section) {
  SetEnabled(ini.ReadBool(section, "batch", true));
  counter_->Current = ini.ReadInteger(section, "batch.current", 0);
  counter_->Limit = ini.ReadInteger(section, "batch.limit", -1);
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
  if (port.isEmpty()) port = NormalizePortName(QString::number(ini.ReadInteger(section, "PortNumber", 1)));
  SetPort(port);
  SetBaud(ini.ReadInteger(section, "Baud", 115200));
  SetParity(ini.ReadString(section, "Parity", QString()));
  SetDataBits(ini.ReadInteger(section, "DataBits", 8));
  SetStopBits(ini.ReadInteger(section, "StopBits", 1));
  SetTimeout(ini.ReadInteger(section, "Timeout", 10000));
}

// ---- Image rows -----------------------------------------------------------

TBinCheck ValidateBin(const QString& fileName, uint32_t address) {
  TBinCheck r;
  // Only a regular file is an image; anything else (a folder, a pipe, a
  // device) is refused before it is opened, since opening a pipe waits for
  // a writer.
  QFileInfo info(fileName);
  if (fileName.isEmpty() || !info.isFile()) {
    r.Status = QStringLiteral("ERROR: file not exists.");
    return r;
  }
  int64_t size = -1;
  QFile f(fileName);
  if (f.open(QIODevice::ReadOnly)) size = f.size();
  if (size <= 0) {
    r.Status = QStringLiteral("ERROR: bin file is empty");
    return r;
  }
  r.FileSize = size;
  r.Status = QStringLiteral("OK. file size = %1 B").arg(size);
  r.MemClass = MemClassOf(address);
  const uint64_t end = uint64_t(address) + uint64_t(size);
  switch (r.MemClass) {
    case mcFlash:
      if (address % FLASH_PAGE_SIZE != 0)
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
  return r;
}

bool InRange(int64_t value, int64_t low, int64_t high) { return low <= value && value <= high; }

bool IsOverlapped(int32_t s1, int32_t e1, int32_t s2, int32_t e2) {
  return s1 < s2 ? InRange(s2, s1, e1) : InRange(s1, s2, e2);
}

bool CheckBinRows(const std::vector<TBinRowState>& rows, IPrompt& prompt) {
  int checked = 0;
  for (const TBinRowState& r : rows) {
    if (!r.Checked) continue;
    if (!r.Valid) {
      prompt.Error(QStringLiteral("Error"),
                   QStringLiteral("One or more bin file(s) are not correctly configured."));
      return false;
    }
    ++checked;
  }
  if (checked == 0 &&
      !prompt.Confirm(QStringLiteral("Warning"),
                      QStringLiteral("No bin file is selected to be downloaded or verified.\n\n"
                                     "Are you sure to proceed?"),
                      false))
    return false;
  bool overlap = false;
  for (size_t j = 0; j < rows.size() && !overlap; ++j) {
    if (!rows[j].Checked) continue;
    for (size_t k = j + 1; k < rows.size() && !overlap; ++k) {
      if (!rows[k].Checked) continue;
      int32_t s1 = int32_t(rows[j].Address), e1 = int32_t(rows[j].Address + uint32_t(rows[j].FileSize) - 1);
      int32_t s2 = int32_t(rows[k].Address), e2 = int32_t(rows[k].Address + uint32_t(rows[k].FileSize) - 1);
      overlap = IsOverlapped(s1, e1, s2, e2);
    }
  }
  if (overlap &&
      !prompt.Confirm(QStringLiteral("Warning"),
                      QStringLiteral("Overlapping among bin files detected.\n\nAre you sure to proceed?"),
                      true))
    return false;
  return true;
}

QString FormatMapAddress(uint32_t address) {
  return QStringLiteral("0x%1 %2")
      .arg(address >> 16, 4, 16, QChar('0'))
      .arg(address & 0xFFFF, 4, 16, QChar('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

int MapY(uint32_t address, int mapTop, int mapHeight) {
  double v = (double(FLASH_HIGH) - double(address)) * mapHeight / double(FLASH_HIGH - FLASH_LOW);
  return mapTop + int(std::nearbyint(v));  // the default rounding mode: ties to even
}

// ---- Boot-loader command encoders ----------------------------------------

namespace {

void WriteU32(TUartDev& uart, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  uart.Write(b, 4);
}

void WriteTag(TUartDev& uart, const char* tag) {
  uart.Write(reinterpret_cast<const uint8_t*>(tag), 7);
}

}  // namespace

void SendPageCmd(TUartDev& uart, uint32_t address, int size, const char* tag) {
  WriteTag(uart, tag);
  WriteU32(uart, address);
  uint8_t s[2] = {uint8_t(size), uint8_t(size >> 8)};
  uart.Write(s, 2);
}

void SendStart(TUartDev& uart, uint32_t address, int size) { SendPageCmd(uart, address, size, "#$start"); }

void SendData(TUartDev& uart, int size, const uint8_t* buffer) {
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
  ini.WriteInteger(section, "Address", int32_t(row.Address));
}

TBinRowIni LoadBinRow(const TIniFile& ini, const QString& section) {
  TBinRowIni row;
  row.FileName = ini.ReadString(section, "FileName", QString());
  row.Address = uint32_t(ini.ReadInteger(section, "Address", 16384));
  row.Checked = ini.ReadBool(section, "Checked", false);
  return row;
}

void SaveSettingsFile(TIniFile& ini, const TPortSettings& port, const QString& script,
                      const TOperations& operations, const TOpBatch& batch,
                      const std::vector<TBinRowIni>& rows) {
  port.SaveToIni(ini, "uart");
  ini.WriteInteger("main", "MIN_ADDR", int(FLASH_LOW));
  ini.WriteInteger("main", "MAX_ADDR", int(FLASH_HIGH));
  ini.WriteString("options", "script", TIniFile::EncodeMultiLine(script));
  operations.SaveToIni(ini, "options");
  batch.SaveToIni(ini, "options");
  for (size_t i = 0; i < rows.size(); ++i) SaveBinRow(ini, QStringLiteral("bin-%1").arg(i), rows[i]);
}

void LoadSettingsFile(const TIniFile& ini, TPortSettings& port, QString& script,
                      TOperations& operations, TOpBatch& batch, std::vector<TBinRowIni>& rows) {
  port.LoadFromIni(ini, "uart");
  script = TIniFile::DecodeMultiLine(ini.ReadString("options", "script", QString()));
  operations.LoadFromIni(ini, "options");
  batch.LoadFromIni(ini, "options");
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = LoadBinRow(ini, QStringLiteral("bin-%1").arg(i));
}
