#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "file_save.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Trimmed(const QString& text) {
  int b = 0, e = text.size();
  while (b < e && text[b].unicode() <= 32) ++b;
  while (e > b && text[e - 1].unicode() <= 32) --e;
  return text.mid(b, e - b);
}

// The Modbus reference tables: high and low byte of the CRC per index.
struct CrcTables {
  uint8_t hi[256];
  uint8_t lo[256];
  CrcTables() {
    for (int i = 0; i < 256; ++i) {
      uint16_t crc = uint16_t(i);
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
      // The reference implementation keeps the register byte-swapped.
      hi[i] = uint8_t(crc & 0xFF);
      lo[i] = uint8_t(crc >> 8);
    }
  }
};

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

// What a file that is not a regular file is, for a message.
QString FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("a special file");
}

QString Hex2(uint8_t v) { return QStringLiteral("%1").arg(v, 2, 16, QChar('0')).toUpper(); }

int HexDigit(QChar c) {
  ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

// Working state of the HEX reader.
class HexReader {
public:
  HexReader(uint32_t blockSize, uint8_t fill, TBinSectionArray& out)
      : blockSize_(blockSize ? blockSize : 1), fill_(fill), out_(out) {}

  // Takes one record; returns what is wrong with it, or an empty text.
  QString ParseHexLine(const QString& line) {
    if (line.isEmpty() || line[0] != ':') return QStringLiteral("the line does not begin with \":\"");
    int digits = 0;
    for (int i = 1; i < line.size() && HexDigit(line[i]) >= 0; ++i) ++digits;
    if (1 + digits < line.size()) return QStringLiteral("unexpected character at column %1").arg(2 + digits);
    // A record is its count byte, two address bytes, its type, the data and
    // the checksum: a line cut short is told as such, before its last byte
    // is taken for a checksum.
    const int count = digits >= 2 ? HexDigit(line[1]) * 16 + HexDigit(line[2]) : 0;
    if (digits < 2 * (count + 5))
      return QStringLiteral("the line ends early: a record of %1 data bytes has %2 hex digits, the line %3")
          .arg(count)
          .arg(2 * (count + 5))
          .arg(digits);
    int n = digits / 2;
    if (n > 301) return QStringLiteral("the record is too long");
    uint8_t bytes[301];
    for (int i = 0; i < n; ++i)
      bytes[i] = uint8_t(HexDigit(line[1 + 2 * i]) * 16 + HexDigit(line[2 + 2 * i]));
    uint8_t sum = 0;
    for (int i = 0; i < n - 1; ++i) sum = uint8_t(sum + bytes[i]);
    if (sum != uint8_t(-bytes[n - 1]))
      return QStringLiteral("wrong checksum 0x%1, expected 0x%2").arg(Hex2(bytes[n - 1]), Hex2(uint8_t(-sum)));
    int m = n - 1;
    ended_ = bytes[3] == 1;
    switch (bytes[3]) {
      case 0: {
        int c = bytes[0];  // the line holds them: checked above
        AppendHexData(upper_ + uint32_t(bytes[1]) * 256 + bytes[2], bytes + 4, c);
        return QString();
      }
      case 1:
        // Files joined into one (a boot loader's and an application's)
        // read on after it; the next one starts from address 0, as alone.
        upper_ = 0;
        return QString();
      case 2:  // extended segment address: the base is the segment times 16
        if (m <= 5) return QStringLiteral("the extended segment address record is too short");
        upper_ = (uint32_t(bytes[4]) << 8 | bytes[5]) << 4;
        return QString();
      case 4:
        if (m <= 5) return QStringLiteral("the extended linear address record is too short");
        upper_ = uint32_t(bytes[4]) << 24 | uint32_t(bytes[5]) << 16;
        return QString();
      default:  // start addresses
        return QString();
    }
  }

  // The last record read is an end-of-file record.
  bool Ended() const { return ended_; }

  // Cuts the data read into sections: in address order, data that begins
  // in a page the section in progress already reaches, or right at its
  // end, continues that section, the gap filled with the fill byte; data
  // that begins in a later page starts a new section at the start of its
  // page. So no two sections share a page, and laid out at their addresses
  // they give every byte of the file. Where records overlap, the later one
  // in the file wins.
  void Finish() {
    std::vector<size_t> order(runs_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return runs_[a].address < runs_[b].address; });
    for (size_t i = 0; i < order.size();) {
      const uint64_t aligned = runs_[order[i]].address - runs_[order[i]].address % blockSize_;
      uint64_t end = runs_[order[i]].End();
      size_t j = i + 1;
      for (; j < order.size(); ++j) {
        const Run& r = runs_[order[j]];
        if (r.address > end && r.address / blockSize_ > (end - 1) / blockSize_) break;
        end = std::max(end, r.End());
      }
      std::vector<size_t> members(order.begin() + qsizetype(i), order.begin() + qsizetype(j));
      std::sort(members.begin(), members.end());  // file order
      TBinSection s;
      s.Address = uint32_t(aligned);
      s.Bytes = QByteArray(qsizetype(end - aligned), char(fill_));
      for (size_t m : members)
        s.Bytes.replace(qsizetype(runs_[m].address - aligned), runs_[m].bytes.size(), runs_[m].bytes);
      out_.push_back(std::move(s));
      i = j;
    }
    runs_.clear();
  }

private:
  // Data of consecutive records that follow each other without a gap.
  struct Run {
    uint64_t address;
    QByteArray bytes;
    uint64_t End() const { return address + uint64_t(bytes.size()); }
  };

  void AppendHexData(uint32_t address, const uint8_t* data, int count) {
    if (count == 0) return;
    if (runs_.empty() || runs_.back().End() != address) runs_.push_back(Run{address, QByteArray()});
    runs_.back().bytes.append(reinterpret_cast<const char*>(data), count);
  }

  uint32_t blockSize_;
  uint8_t fill_;
  TBinSectionArray& out_;
  std::vector<Run> runs_;
  uint32_t upper_ = 0;
  bool ended_ = false;
};

}  // namespace

uint64_t ParseHex(const QString& text) {
  uint64_t value = 0;
  const QString up = text.toUpper();
  for (QChar c : up) {
    ushort u = c.unicode();
    int d;
    if (u >= '0' && u <= '9') d = u - '0';
    else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
    else break;
    value = (value << 4) + uint64_t(d);
  }
  return value;
}

int64_t ParseNumber(const QString& text) {
  QString s = Trimmed(text);
  if (s.isEmpty()) return 0;
  if (s[0] == '$') return int64_t(ParseHex(s.mid(1)));
  if (s.size() > 2 && (s[1] == 'x' || s[1] == 'X')) return int64_t(ParseHex(s.mid(2)));
  bool ok = false;
  qlonglong v = s.toLongLong(&ok, 10);
  return ok ? v : 0;
}

std::optional<int64_t> ParseWholeNumber(const QString& text) {
  const QString s = Trimmed(text);
  QString digits;
  if (s.startsWith('$')) {
    digits = s.mid(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    digits = s.mid(2);
  } else {
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok, 10);
    return ok ? std::optional<int64_t>(v) : std::nullopt;
  }
  if (digits.isEmpty()) return std::nullopt;
  uint64_t value = 0;
  for (QChar c : digits) {
    const int d = HexDigit(c);
    if (d < 0 || value >> 59 != 0) return std::nullopt;  // another digit, or past 63 bits
    value = value << 4 | uint64_t(d);
  }
  return int64_t(value);
}

std::optional<uint32_t> ParseAddress(const QString& text) {
  const std::optional<int64_t> v = ParseWholeNumber(text);
  if (!v || *v < 0 || *v > int64_t(UINT32_MAX)) return std::nullopt;
  return uint32_t(*v);
}

uint16_t Crc16(const uint8_t* buffer, int length) {
  const CrcTables& t = Tables();
  uint8_t hi = 0xFF, lo = 0xFF;
  for (int i = 0; i < length; ++i) {
    uint8_t index = buffer[i] ^ hi;
    hi = t.hi[index] ^ lo;
    lo = t.lo[index];
  }
  return uint16_t(hi * 256 + lo);
}

int TMemoryStream::Read(uint8_t* out, int count) {
  qint64 left = Bytes.size() - Position;
  int n = int(std::max<qint64>(0, std::min<qint64>(left, count)));
  if (n > 0) std::copy_n(Bytes.constData() + Position, n, reinterpret_cast<char*>(out));
  Position += n;
  return n;
}

void TMemoryStream::Append(const QByteArray& data) {
  Bytes.append(data);
  Position = Bytes.size();
}

bool LoadIntelHex(const QString& fileName, uint32_t blockSize, uint8_t fill,
                  TBinSectionArray& sections) {
  sections.clear();
  QByteArray text = ReadBinFile(fileName);
  HexReader reader(blockSize, fill, sections);
  // Lines end in CR LF, LF or CR alone.
  int number = 0;
  for (qsizetype start = 0; start < text.size();) {
    qsizetype end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    QByteArray line = text.mid(start, end - start);
    start = end + (text.mid(end, 2) == "\r\n" ? 2 : 1);
    ++number;
    while (!line.isEmpty() && uint8_t(line.back()) <= 32) line.chop(1);  // trailing blanks
    if (line.isEmpty()) continue;  // blank lines, as editors leave them
    const QString wrong = reader.ParseHexLine(QString::fromLatin1(line));
    if (!wrong.isEmpty()) {
      sections.clear();
      throw std::runtime_error(
          QStringLiteral("Invalid Intel HEX file \"%1\", line %2: %3.")
              .arg(fileName, QString::number(number), wrong)
              .toStdString());
    }
  }
  reader.Finish();
  return reader.Ended();
}

QString NotARegularFile(const QString& fileName) {
  struct stat st;
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
    // Nothing there (or a link to nothing): the save makes the file. A link
    // that cannot be followed, such as one in a loop, would be replaced.
    return errno == ENOENT ? QString() : QString::fromLocal8Bit(strerror(errno));
  }
  return S_ISREG(st.st_mode) ? QString() : NotARegularFileText(st.st_mode);
}

QString NotARegularFileText(mode_t mode) { return QStringLiteral("it is %1, not a regular file.").arg(FileKind(mode)); }

bool SaveBinFile(const QString& fileName, const QByteArray& bytes, QString& reason, const QByteArray& filler) {
  const filesave::Result r = filesave::save_file(QFile::encodeName(fileName).toStdString(), bytes.constData(),
                                                 size_t(bytes.size()), filler.toStdString());
  if (r.ok()) return true;
  reason = r.not_file ? NotARegularFileText(r.not_file) : QString::fromLocal8Bit(strerror(r.error));
  return false;
}

void WriteBinFile(const QString& fileName, const QByteArray& bytes) {
  QString reason;
  if (!SaveBinFile(fileName, bytes, reason))
    throw std::runtime_error(QStringLiteral("Unable to write file \"%1\": %2").arg(fileName, reason).toStdString());
}

QByteArray ReadBinFile(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Unable to open file \"%1\": %2")
                                 .arg(fileName, f.errorString()).toStdString());
  // A read that fails part way gives only some of the bytes: no file.
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw std::runtime_error(
        QStringLiteral("Unable to read file \"%1\": %2").arg(fileName, f.errorString()).toStdString());
  return bytes;
}

QString WriteTempBinFile(const QByteArray& bytes) {
  // The name is taken by an empty file made exclusively; the bytes replace
  // it as any save does.
  QTemporaryFile f(QDir::tempPath() + QStringLiteral("/flashgate-XXXXXX.bin"));
  f.setAutoRemove(false);
  if (!f.open())
    throw std::runtime_error(QStringLiteral("Unable to create a temporary file in \"%1\": %2")
                                 .arg(QDir::tempPath(), f.errorString()).toStdString());
  const QString name = f.fileName();
  f.close();
  QString reason;
  if (!SaveBinFile(name, bytes, reason)) {
    QFile::remove(name);
    throw std::runtime_error(QStringLiteral("Unable to write file \"%1\": %2").arg(name, reason).toStdString());
  }
  return name;
}

bool MergeImages(const std::vector<TMergeInput>& rows, QByteArray& merged, uint32_t& low,
                 QString& error) {
  merged.clear();
  if (rows.empty()) return false;
  bool flash = false, ram = false;
  uint64_t lo = UINT64_MAX, hi = 0;
  for (const TMergeInput& r : rows) {
    flash |= r.MemClass == 1;
    ram |= r.MemClass == 2;
    lo = std::min<uint64_t>(lo, r.Address);
    hi = std::max<uint64_t>(hi, uint64_t(r.Address) + uint64_t(r.Bytes.size()));
  }
  if (flash && ram) {
    error = QStringLiteral(
        "Flash and RAM images cannot be merged into one file: they lie in different "
        "memories.\n\nPlease check only flash images or only RAM images.");
    return false;
  }
  low = uint32_t(lo);
  merged = QByteArray(qsizetype(hi - lo), char(0xFF));
  for (const TMergeInput& r : rows)
    std::copy_n(r.Bytes.constData(), r.Bytes.size(), merged.data() + qsizetype(r.Address - lo));
  return true;
}

void RunGuarded(const std::function<void()>& step, const std::function<void(const QString&)>& report) {
  try {
    step();
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
  }
}

QString ExtractFileName(const QString& path) { return QFileInfo(path).fileName(); }

// ---- Platform helpers -----------------------------------------------------

QString ExeFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return QDir::currentPath() + '/';
  buf[n] = 0;
  return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath() + '/';
}

bool RunProcess(const QString& program, const QStringList& args, const QString& workDir,
                const QString& pathAddition, const QStringList& extraEnv) {
  // The extra entries come before the current environment, so they win over
  // a variable of the same name.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!pathAddition.isEmpty())
    for (const QString& name : env.keys())
      if (name.compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0)
        env.insert(name, env.value(name) + ':' + pathAddition);
  for (const QString& entry : extraEnv) {
    const qsizetype eq = entry.indexOf('=');
    if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
  }
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  process.setWorkingDirectory(workDir);
  process.setProcessEnvironment(env);
  if (!process.startDetached())
    throw std::runtime_error(
        QStringLiteral("Failed to execute \"%1\": %2").arg(program, process.errorString()).toStdString());
  return true;
}

