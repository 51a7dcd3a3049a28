// Option objects, the chip's memory map, image-row checks and the
// boot-loader command encoders.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class TUartDev;
class TIniFile;
class IPrompt;

// ---- Memory map -----------------------------------------------------------

constexpr uint32_t FLASH_LOW = 0x00004000;
constexpr uint32_t FLASH_HIGH = 0x00083FFF;
// The last byte the boot loader reads back: above the images' region lies
// the chip's special page at 0x86000 (entry address, read protection).
constexpr uint32_t FLASH_READ_HIGH = 0x00087FFF;
constexpr uint32_t RAM_LOW = 0x20000000;
constexpr uint32_t RAM_HIGH = 0x2000FFFF;
constexpr int FLASH_PAGE_SIZE = 8192;

enum TMemClass { mcNone = 0, mcFlash = 1, mcRam = 2 };

// 1 flash, 2 RAM, 0 anything else.
int MemClassOf(uint32_t address);

// ---- Option objects -------------------------------------------------------
// Published properties are Q_PROPERTYs; the declared default of a property,
// shown by the options editor (non-default values in bold), is recorded as
// class info "default.<Property>". Properties without one have no declared
// default.

class TOpVerify : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(bool RedownloadOnFailure READ RedownloadOnFailure WRITE SetRedownloadOnFailure)
  Q_CLASSINFO("default.Enabled", "true")
  Q_CLASSINFO("default.RedownloadOnFailure", "true")
public:
  using QObject::QObject;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { if (v != enabled_) enabled_ = v; }
  bool RedownloadOnFailure() const { return redownload_; }
  void SetRedownloadOnFailure(bool v) { if (v != redownload_) redownload_ = v; }
private:
  bool enabled_ = false;
  bool redownload_ = false;
};

class TOpSetEntry : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(QString Address READ Address WRITE SetAddress)
  Q_CLASSINFO("default.Enabled", "true")
  Q_CLASSINFO("default.Address", "")
public:
  using QObject::QObject;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { if (v != enabled_) enabled_ = v; }
  // "0x%x" of the stored number, or the text as it was written when it is
  // no 32-bit number.
  QString Address() const;
  // Stores the number of the text. A text that is no 32-bit number is kept
  // as it stands, to be shown and saved unchanged, and stores 0, which lies
  // in neither flash nor RAM: Start refuses it instead of using it cut to
  // 32 bits.
  void SetAddress(const QString& text);
  uint32_t Value() const { return value_; }
private:
  bool enabled_ = false;
  uint32_t value_ = 0;
  std::optional<QString> text_;  // the text when it is no 32-bit number
};

class TFlashReadProtection : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(bool UnlockBeforeDownload READ UnlockBeforeDownload WRITE SetUnlockBeforeDownload)
  Q_CLASSINFO("default.Enabled", "false")
  Q_CLASSINFO("default.UnlockBeforeDownload", "false")
public:
  using QObject::QObject;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { if (v != enabled_) enabled_ = v; }
  bool UnlockBeforeDownload() const { return unlock_; }
  void SetUnlockBeforeDownload(bool v) { if (v != unlock_) unlock_ = v; }
private:
  bool enabled_ = false;
  bool unlock_ = false;
};

// Exists for the options editor; no option object holds one.
class TFlashWriteProtection : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_CLASSINFO("default.Enabled", "false")
public:
  using QObject::QObject;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { if (v != enabled_) enabled_ = v; }
private:
  bool enabled_ = false;
};

// Stands in the place of write protection; has no properties.
class TDummyOption : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
};

// External flash types; no option uses it.
class TExtFlash : public QObject {
  Q_OBJECT
public:
  enum TExtFlashType { eftW25Q };
  Q_ENUM(TExtFlashType)
};

class TOperations : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Download READ Download WRITE SetDownload)
  Q_PROPERTY(TOpVerify* VerifyDownload READ VerifyDownload CONSTANT)
  Q_PROPERTY(TOpSetEntry* SetEntryAddress READ SetEntryAddress CONSTANT)
  Q_PROPERTY(bool LaunchApp READ LaunchApp WRITE SetLaunchApp)
  Q_PROPERTY(bool UseScript READ UseScript WRITE SetUseScript)
  Q_PROPERTY(TFlashReadProtection* ReadProtection READ ReadProtection CONSTANT)
  Q_CLASSINFO("default.Download", "true")
  Q_CLASSINFO("default.LaunchApp", "true")
  Q_CLASSINFO("default.UseScript", "false")
public:
  explicit TOperations(QObject* parent = nullptr);
  bool Download() const { return download_; }
  void SetDownload(bool v) { if (v != download_) download_ = v; }
  TOpVerify* VerifyDownload() const { return verify_; }
  TOpSetEntry* SetEntryAddress() const { return entry_; }
  bool LaunchApp() const { return launch_; }
  void SetLaunchApp(bool v) { if (v != launch_) launch_ = v; }
  bool UseScript() const { return useScript_; }
  void SetUseScript(bool v) { if (v != useScript_) useScript_ = v; }
  TFlashReadProtection* ReadProtection() const { return readProtection_; }
  TDummyOption* WriteProtection() const { return writeProtection_; }

  void SaveToIni(TIniFile& ini, const QString& section) const;
  void LoadFromIni(const TIniFile& ini, const QString& section);
private:
  bool download_ = false;
  TOpVerify* verify_;
  TOpSetEntry* entry_;
  bool launch_ = false;
  bool useScript_ = false;
  TFlashReadProtection* readProtection_;
  TDummyOption* writeProtection_;
};

class TOpCounter : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Current READ GetCurrent WRITE SetCurrent)
  Q_PROPERTY(int Limit READ GetLimit WRITE SetLimit)
  Q_PROPERTY(bool HasLimit READ HasLimit)
public:
  using QObject::QObject;
  int Current = 0;
  int Limit = 0;
  // The settings file's texts of the two values when they are no whole
  // numbers in the signed 32-bit range ("1e3", "4294967296"): kept as they
  // stand, to be saved unchanged; a batch refuses to run with them. Setting
  // a value drops its text.
  std::optional<QString> CurrentText, LimitText;
  int GetCurrent() const { return Current; }
  void SetCurrent(int v) {
    Current = v;
    CurrentText.reset();
  }
  int GetLimit() const { return Limit; }
  void SetLimit(int v) {
    Limit = v;
    LimitText.reset();
  }
  // Why the counter cannot be used: the first kept text, named; empty when
  // both values are numbers.
  QString InvalidText() const;
  bool HasLimit() const { return Limit >= 0; }
  // Current can count one more: it is below the highest signed 32-bit value.
  bool CanGrow() const { return Current < INT32_MAX; }
  // Adds 1; a counter that cannot grow stays as it is.
  void Inc() {
    if (CanGrow()) ++Current;
  }
  bool LimitReached() const { return HasLimit() && Limit < Current; }
};

class TOpBatch : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(TOpCounter* Counter READ Counter CONSTANT)
  Q_CLASSINFO("default.Enabled", "true")
public:
  explicit TOpBatch(QObject* parent = nullptr);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { if (v != enabled_) enabled_ = v; }
  TOpCounter* Counter() const { return counter_; }

  void SaveToIni(TIniFile& ini, const QString& section) const;
  void LoadFromIni(const TIniFile& ini, const QString& section);
private:
  bool enabled_ = false;
  TOpCounter* counter_;
};

class TPortSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Baud READ Baud WRITE SetBaud)
  Q_PROPERTY(QString Parity READ Parity WRITE SetParity)
  Q_PROPERTY(int DataBits READ DataBits WRITE SetDataBits)
  Q_PROPERTY(double StopBits READ StopBits WRITE SetStopBits)
  Q_PROPERTY(QString Port READ Port WRITE SetPort)
  Q_PROPERTY(int Timeout READ Timeout WRITE SetTimeout)
public:
  using QObject::QObject;
  int Baud() const { return baud_; }
  void SetBaud(int v) { if (v != baud_) baud_ = v; }
  QString Parity() const { return parity_; }
  void SetParity(const QString& v) { if (v != parity_) parity_ = v; }
  int DataBits() const { return dataBits_; }
  void SetDataBits(int v) { if (v != dataBits_) dataBits_ = v; }
  double StopBits() const { return stopBits_; }
  void SetStopBits(double v) { if (!(v == stopBits_)) stopBits_ = v; }
  QString Port() const { return port_; }
  void SetPort(const QString& v) { if (v != port_) port_ = v; }
  int Timeout() const { return timeout_; }
  // Values below 100 are ignored.
  void SetTimeout(int v) { if (v >= 100 && v != timeout_) timeout_ = v; }

  // Copies Port, Parity, Baud, DataBits and StopBits into the device.
  void AssignToUart(TUartDev& uart) const;
  void SaveToIni(TIniFile& ini, const QString& section) const;
  void LoadFromIni(const TIniFile& ini, const QString& section);
private:
  int baud_ = 115200;
  QString parity_;
  int dataBits_ = 8;
  double stopBits_ = 1.0;
  QString port_ = QStringLiteral("COM1");
  int timeout_ = 10000;
};

// ---- Image rows -----------------------------------------------------------

// Result of checking one image row.
struct TBinCheck {
  bool Valid = false;
  QString Status;
  int64_t FileSize = -1;
  int MemClass = 0;
};

// Checks an image file and its load address against the memory map; no
// address stands for a load address that is no 32-bit number. With `bytes`
// the file is read (once), its size is the number of bytes read, and a
// valid image's bytes are stored there: they are the bytes that were checked.
TBinCheck ValidateBin(const QString& fileName, std::optional<uint32_t> address, QByteArray* bytes = nullptr);

// What CheckBinRows needs of a row.
struct TBinRowState {
  bool Checked = false;
  bool Valid = false;
  uint32_t Address = 0;
  int64_t FileSize = -1;
  QString Name;    // the row's caption
  QString Status;  // the row's status text
};

bool InRange(int64_t value, int64_t low, int64_t high);
bool IsOverlapped(int32_t s1, int32_t e1, int32_t s2, int32_t e2);
// Whether two checked rows overlap; the first such pair, in row order, goes
// to first and second.
bool FindOverlap(const std::vector<TBinRowState>& rows, size_t* first = nullptr, size_t* second = nullptr);
// When a checked row is not valid: the error box that names each such row
// with its status, and true.
bool ReportInvalidRows(const std::vector<TBinRowState>& rows, IPrompt& prompt);
// The checks before a download; asks through the prompt. False stops the start.
bool CheckBinRows(const std::vector<TBinRowState>& rows, IPrompt& prompt);

// "0x0008 3FFF" for 0x83FFF.
QString FormatMapAddress(uint32_t address);
// Vertical position of a flash address on the memory map picture.
int MapY(uint32_t address, int mapTop, int mapHeight);

// ---- Boot-loader command encoders ----------------------------------------

void SendPageCmd(TUartDev& uart, uint32_t address, int size, const char* tag);
void SendStart(TUartDev& uart, uint32_t address, int size);
void SendData(TUartDev& uart, int size, const uint8_t* buffer);
void SendSetEntry(TUartDev& uart, uint32_t address);
void SendJumpFlash(TUartDev& uart);
void SendJumpRam(TUartDev& uart, uint32_t address);
void SendSetBaud(TUartDev& uart, uint32_t baud);
void SendReadPage(TUartDev& uart, uint32_t address);
void SendQueryLock(TUartDev& uart);
void SendLock(TUartDev& uart);
void SendUnlock(TUartDev& uart);

// ---- Settings file --------------------------------------------------------

// An image row's keys in the settings file.
struct TBinRowIni {
  QString Name;  // the row caption, written for people who read the file
  bool Checked = false;
  QString FileName;
  // The load address as the row shows it: "0x%x" of a 32-bit number, or a
  // text in the file that is no 32-bit number as it stands there, so that
  // the row refuses it and saving writes it back unchanged.
  QString Address = QStringLiteral("0x4000");
};
void SaveBinRow(TIniFile& ini, const QString& section, const TBinRowIni& row);
// Name is not read.
TBinRowIni LoadBinRow(const TIniFile& ini, const QString& section);

// The whole settings file in the main window's order: [uart], [main],
// [options] (script, operations, batch) and [bin-0] to [bin-5], in one save.
void SaveSettingsFile(TIniFile& ini, const TPortSettings& port, const QString& script,
                      const TOperations& operations, const TOpBatch& batch,
                      const std::vector<TBinRowIni>& rows);
// Reads what SaveSettingsFile writes; rows gets one entry per "bin-N"
// section for N below its size.
void LoadSettingsFile(const TIniFile& ini, TPortSettings& port, QString& script,
                      TOperations& operations, TOpBatch& batch, std::vector<TBinRowIni>& rows);
