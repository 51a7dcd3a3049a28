// Settings files built byte by byte for the generators of the settings
// tests: a file of the main window's layout in any encoding, line end and
// language, what a program that read it must show, and a reader of its own
// (it never calls the ini layer) that turns saved bytes back into lines.
#pragma once

#include <iconv.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <random>
#include <string>
#include <vector>

#include "inifile.h"
#include "meminfo.h"

namespace settingsforms {

// The encodings an editor may save a settings file in. Eight is the 8-bit
// code page of the text's script (Latin-1, CP1251, CP1256, GBK).
enum class Enc { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Utf16Le, Utf16Be, Eight };
constexpr int kEncs = 7;
inline const char* EncName(Enc e) {
  static const char* const names[] = {
      "UTF-8", "UTF-8 with BOM", "UTF-16 LE with BOM", "UTF-16 BE with BOM", "UTF-16 LE", "UTF-16 BE", "8-bit"};
  return names[int(e)];
}
inline bool IsWide(Enc e) { return e >= Enc::Utf16LeBom && e <= Enc::Utf16Be; }
inline bool BigEndian(Enc e) { return e == Enc::Utf16BeBom || e == Enc::Utf16Be; }
inline QByteArray Bom(Enc e) {
  switch (e) {
    case Enc::Utf8Bom: return "\xef\xbb\xbf";
    case Enc::Utf16LeBom: return "\xff\xfe";
    case Enc::Utf16BeBom: return "\xfe\xff";
    default: return {};
  }
}

enum class Script { Latin, Cjk, Cyrillic, Arabic, Emoji };
constexpr int kScripts = 5;
inline const char* ScriptName(Script s) {
  static const char* const names[] = {"Latin", "CJK", "Cyrillic", "Arabic", "emoji"};
  return names[int(s)];
}
// The 8-bit code page of a script; none for emoji.
inline const char* CodePage(Script s) {
  static const char* const pages[] = {"ISO-8859-1", "GBK", "CP1251", "CP1256", nullptr};
  return pages[int(s)];
}

// The text in the script's code page; empty when a character has no place in it.
inline QByteArray ToCodePage(Script s, const QString& text) {
  const char* page = CodePage(s);
  if (!page) return {};
  iconv_t cd = iconv_open(page, "UTF-8");
  QByteArray in = text.toUtf8(), out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = size_t(in.size()), room = size_t(out.size());
  const bool ok = iconv(cd, &src, &left, &dst, &room) != size_t(-1) && left == 0;
  iconv_close(cd);
  if (!ok) return {};
  out.truncate(out.size() - qsizetype(room));
  return out;
}

// Characters of each script as people write them: letters with blanks (none
// in CJK) and a few digits between, and characters whose UTF-16 bytes are a line end, a
// bracket, an equals sign or zero (上 不 字 定, emoji halves).
inline const std::vector<char32_t>& Pool(Script s, bool eightBit) {
  static std::vector<char32_t> pools[kScripts][2];
  std::vector<char32_t>& pool = pools[int(s)][eightBit];
  if (!pool.empty()) return pool;
  std::vector<char32_t> all;
  auto range = [&](char32_t a, char32_t b, int step = 1) {
    for (char32_t c = a; c <= b; c += char32_t(step)) all.push_back(c);
  };
  switch (s) {
    case Script::Latin:
      range('a', 'z');
      range('A', 'Z');
      for (char32_t c : std::u32string(U"éèêëàâäçîïôöùûüÿñßøåæÉÀÇÖÜÑ")) all.push_back(c);
      break;
    case Script::Cjk:
      range(0x4E00, 0x9FA5, 97);
      range(0x3041, 0x3093, 3);    // hiragana
      range(0x30A1, 0x30F3, 3);    // katakana
      range(0xAC00, 0xD7A3, 211);  // hangul
      for (char32_t c : std::u32string(U"上不字定设置文件端口批处理计数器固件目录图像下载验证日本語")) all.push_back(c);
      break;
    case Script::Cyrillic:
      range(0x0410, 0x044F);
      for (char32_t c : std::u32string(U"ЁёІіЇїЄєЎў")) all.push_back(c);
      break;
    case Script::Arabic:
      range(0x0621, 0x063A);
      range(0x0641, 0x064A);
      for (char32_t c : std::u32string(U"\u060C\u064B\u064E\u0650\u200F\u200E")) all.push_back(c);
      break;
    case Script::Emoji:
      range(0x1F600, 0x1F64F);
      range(0x1F300, 0x1F5FF, 7);
      range(0x1F900, 0x1F9FF, 5);
      for (char32_t c : std::u32string(U"\u2713\u2764\uFE0F\u200D")) all.push_back(c);
      range('a', 'z', 5);
      break;
  }
  for (char32_t c : all) {
    if (!eightBit || !ToCodePage(s, QString::fromUcs4(&c, 1)).isEmpty()) pool.push_back(c);
  }
  return pool;
}

// A text of `length` characters of the script; never a blank at either end.
inline QString MakeText(Script s, int length, bool eightBit, std::mt19937& random) {
  const std::vector<char32_t>& pool = Pool(s, eightBit);
  // Chinese and Japanese are written without blanks between words.
  const unsigned blanks = s == Script::Cjk ? 0 : 10;
  std::u32string text;
  for (int i = 0; i < length; ++i) {
    const unsigned r = random() % 100;
    const bool inside = i > 0 && i + 1 < length;
    if (inside && r < blanks && text.back() != U' ')
      text += U' ';
    else if (r < blanks + 3)
      text += char32_t('0' + random() % 10);
    else
      text += pool[random() % pool.size()];
  }
  return QString::fromStdU32String(text);
}

// Where the text of another script stands in the file.
// Notes are lines of text that are neither comments nor settings.
enum class Place { Folder, Comment, Value, All, Notes };
constexpr int kPlaces = 5;
inline const char* PlaceName(Place p) {
  static const char* const names[] = {"a row's folder", "a comment block", "a value", "folder, comment and value",
                                      "a block of notes"};
  return names[int(p)];
}

// What the main window keeps in the file and shows after reading it.
struct Values {
  QString port = QStringLiteral("/dev/ttyUSB3");
  QString script = QStringLiteral("Print('ok');");
  QString fileName = QStringLiteral("/home/jos/fw/app.bin");
  int batchCurrent = 7;
};

inline QString FolderPath(const QString& text, const char* file = "app.bin") {
  return QStringLiteral("/home/jos/") + text + '/' + file;
}

// The lines of a settings file in the main window's order and value forms,
// so that saving it unchanged writes it as it is; the comment block first or
// last.
inline QStringList SettingsLines(const Values& v, const QStringList& comment, bool commentFirst) {
  QStringList lines;
  if (commentFirst) lines << comment;
  lines += QStringList{"[uart]",
                       "Port=" + v.port,
                       "Baud=921600",
                       "Parity=",
                       "DataBits=8",
                       "StopBits=1",
                       "Timeout=10000",
                       "",
                       "[main]",
                       "MIN_ADDR=16384",
                       "MAX_ADDR=540671",
                       "",
                       "[options]",
                       "script=" + v.script,
                       "download=1",
                       "verify=1",
                       "redownload=1",
                       "entry=0x4000",
                       "set-entry=1",
                       "launch=1",
                       "protection.enabled=0",
                       "protection.unlock=0",
                       "UseScript=0",
                       "batch=1",
                       QStringLiteral("batch.current=%1").arg(v.batchCurrent),
                       "batch.limit=500"};
  for (int row = 0; row < 6; ++row) {
    lines << "" << QStringLiteral("[bin-%1]").arg(row) << QStringLiteral("Name=Burn Bin #%1").arg(row + 1)
          << (row == 0 ? "Checked=1" : "Checked=0") << "FileName=" + (row == 0 ? v.fileName : QString())
          << "Address=16384";
  }
  if (!commentFirst) lines << comment;
  return lines;
}

// A comment block: the text in lines of at most 40 characters, each
// behind `mark` ("; ", or nothing for notes).
inline QStringList CommentBlock(const QString& text, const QString& mark = QStringLiteral("; ")) {
  QStringList block;
  const std::u32string chars = text.toStdU32String();
  for (size_t at = 0; at < chars.size(); at += 40)
    block << mark + QString::fromStdU32String(chars.substr(at, 40)).trimmed();
  return block;
}

// One line in the encoding (no line end); for Eight, in the script's code
// page, or as UTF-8 when `utf8` (a line another tool added).
inline QByteArray EncodeLine(Enc e, Script s, const QString& line, bool utf8 = false) {
  if (IsWide(e)) {
    QByteArray out;
    for (QChar c : line) {
      const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
      out += BigEndian(e) ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
  }
  if (e == Enc::Eight && !utf8) return ToCodePage(s, line);
  return line.toUtf8();
}

// A whole file of these lines, each ended by `eol`, behind the encoding's mark.
inline QByteArray EncodeFile(Enc e, Script s, const QStringList& lines, const QString& eol) {
  QByteArray bytes = Bom(e);
  for (const QString& line : lines) bytes += EncodeLine(e, s, line, false) + EncodeLine(e, s, eol, false);
  return bytes;
}

// A line of an 8-bit file as the ini layer documents reading it: UTF-8 when
// it is valid UTF-8, else Latin-1.
inline QString DecodeEightBitLine(const QByteArray& line) {
  // Stateless: a line that ends inside a character is no UTF-8 either.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(line);
  return utf8.hasError() ? QString::fromLatin1(line) : decoded;
}

// The text of a file in encoding e, read by this reader: the mark must be
// the encoding's; UTF-16 by code units (a last odd byte is dropped), 8-bit
// files line by line. Line ends stay in the text.
inline bool DecodeText(Enc e, QByteArray bytes, QString& text) {
  text.clear();
  if (!bytes.startsWith(Bom(e))) return false;
  if (e == Enc::Utf8 &&
      (bytes.startsWith("\xef\xbb\xbf") || bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")))
    return false;
  bytes.remove(0, Bom(e).size());
  if (IsWide(e)) {
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
      const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
      text += QChar(BigEndian(e) ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    return true;
  }
  qsizetype start = 0;
  for (qsizetype i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
      text += DecodeEightBitLine(bytes.mid(start, i - start));
      if (i < bytes.size()) text += QChar(bytes[i]);
      start = i + 1;
    }
  }
  return true;
}

// The lines of a file's bytes (its mark removed) at CR LF, LF or CR, in the
// encoding's code units: each line's own bytes, in the file's encoding.
// A last odd byte of a UTF-16 file stays with the last line.
inline QList<QByteArray> ByteLines(Enc e, const QByteArray& bytes) {
  const int unit = IsWide(e) ? 2 : 1;
  auto at = [&](qsizetype i) -> char16_t {
    if (unit == 1) return uint8_t(bytes[i]);
    const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    return BigEndian(e) ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
  };
  QList<QByteArray> lines;
  qsizetype start = 0, i = 0;
  for (; i + unit <= bytes.size(); i += unit) {
    const char16_t c = at(i);
    if (c != '\r' && c != '\n') continue;
    lines << bytes.mid(start, i - start);
    if (c == '\r' && i + 2 * unit <= bytes.size() && at(i + unit) == '\n') i += unit;
    start = i + unit;
  }
  lines << bytes.mid(start);
  return lines;
}

// A file's bytes with every line end as LF (in the encoding's units) and a
// line end after the last line: the settings file is written with CR LF
// whatever line ends it had, as the Windows program wrote it, and may gain a
// last line end. Two files that differ only so are the same text.
inline QByteArray WithoutLineEndForm(Enc e, QByteArray bytes) {
  const QByteArray mark = bytes.startsWith(Bom(e)) ? Bom(e) : QByteArray();
  bytes.remove(0, mark.size());
  const QList<QByteArray> lines = ByteLines(e, bytes);
  const QByteArray lf = IsWide(e) ? (BigEndian(e) ? QByteArray("\0\n", 2) : QByteArray("\n\0", 2)) : "\n";
  QByteArray out = mark;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || !lines[i].isEmpty()) out += lf;
  }
  return out;
}

// Whether every line end of a file's bytes (its mark removed) is CR LF or
// `own`, the line end the file was written with: the settings file is
// written with CR LF, as the Windows program wrote it, so an LF or CR file
// may come back with CR LF, but no other line end may appear in it.
inline bool LineEndsAreOwnOrCrLf(Enc e, const QByteArray& bytes, const QString& own) {
  const int unit = IsWide(e) ? 2 : 1;
  auto at = [&](qsizetype i) -> char16_t {
    if (unit == 1) return uint8_t(bytes[i]);
    const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    return BigEndian(e) ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
  };
  for (qsizetype i = 0; i + unit <= bytes.size(); i += unit) {
    const char16_t c = at(i);
    if (c == '\r' && i + 2 * unit <= bytes.size() && at(i + unit) == '\n') {
      i += unit;
    } else if ((c == '\r' || c == '\n') && own != QString(QChar(c))) {
      return false;
    }
  }
  return true;
}

// The lines of a text, at CR LF, LF or CR.
inline QStringList SplitLines(QString text) {
  text.replace("\r\n", "\n").replace('\r', '\n');
  return text.split('\n');
}

inline QStringList NonEmpty(const QStringList& lines) {
  QStringList kept;
  for (const QString& l : lines)
    if (!l.isEmpty()) kept << l;
  return kept;
}

// The "[section]" and "key=value" lines of the text as "section/key" (lower
// case) to value, as a person reading the file finds them.
inline QMap<QString, QString> KeyValues(const QStringList& lines) {
  QMap<QString, QString> values;
  QString section;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line.mid(1, line.size() - 2).toLower();
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    if (eq > 0 && !line.startsWith(';'))
      values.insert(section + '/' + line.left(eq).trimmed().toLower(), line.mid(eq + 1));
  }
  return values;
}

// Everything the settings file holds, in fresh objects, read and saved as
// the main window reads it at start and saves it at exit.
struct Session {
  TPortSettings port;
  TOperations ops;
  TOpBatch batch;
  QString script;
  std::vector<TBinRowIni> rows = std::vector<TBinRowIni>(6);
  Session() {
    for (int i = 0; i < 6; ++i) rows[size_t(i)].Name = QStringLiteral("Burn Bin #%1").arg(i + 1);
  }
  // The reason the file was refused (empty: read).
  QString Load(const QString& path) {
    TIniFile ini(path);
    if (!ini.ReadError().isEmpty()) return ini.ReadError();
    LoadSettingsFile(ini, port, script, ops, batch, rows);
    // The rows' captions are the window's, never read from the file.
    for (int i = 0; i < 6; ++i) rows[size_t(i)].Name = QStringLiteral("Burn Bin #%1").arg(i + 1);
    return {};
  }
  void Save(const QString& path) {
    TIniFile ini(path);
    SaveSettingsFile(ini, port, script, ops, batch, rows);
  }
  // What differs from the values the file was built with.
  QStringList Wrong(const Values& v) const {
    QStringList wrong;
    if (port.Port() != v.port) wrong << "port " + port.Port();
    if (port.Baud() != 921600) wrong << QStringLiteral("baud %1").arg(port.Baud());
    if (script != v.script) wrong << "script " + script.left(60);
    if (batch.Counter()->Current != v.batchCurrent)
      wrong << QStringLiteral("batch counter %1").arg(batch.Counter()->Current);
    if (batch.Counter()->Limit != 500) wrong << QStringLiteral("batch limit %1").arg(batch.Counter()->Limit);
    if (!rows[0].Checked || rows[0].FileName != v.fileName) wrong << "row 1 " + rows[0].FileName.left(60);
    if (rows[1].Checked) wrong << "row 2 checked";
    if (!ops.Download() || !ops.LaunchApp()) wrong << "operations";
    return wrong;
  }
};

// Sweep size: the whole sweep with FLASHGATE_SWEEP=full, else a sample.
inline bool FullSweep() { return qEnvironmentVariable("FLASHGATE_SWEEP") == "full"; }

// Cases and failures counted by a name ("UTF-16 LE", "CJK", ...), printed as
// a table.
class Tally {
public:
  void Count(const QString& dimension, const QString& value, bool failed) {
    Entry& e = entries_[dimension + " | " + value];
    ++e.cases;
    e.failed += failed ? 1 : 0;
  }
  void Print(const char* title) const {
    printf("%s\n", title);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      printf("  %-58s %7d cases %7d failed\n", it.key().toUtf8().constData(), it->cases, it->failed);
  }
  // The same as lines "TALLY, sweep, name, cases, failed" (tab between),
  // for a script to add up the parts of a sweep run apart.
  void PrintLines(const char* sweep) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      printf("TALLY\t%s\t%s\t%d\t%d\n", sweep, it.key().toUtf8().constData(), it->cases, it->failed);
  }

private:
  struct Entry {
    int cases = 0, failed = 0;
  };
  QMap<QString, Entry> entries_;
};

}  // namespace settingsforms
