#include "settings_files.h"

#include <iconv.h>

#include <algorithm>
#include <random>

namespace settingsgen {

using namespace settingsforms;

const std::vector<RunChar>& RunChars() {
  static const std::vector<RunChar> chars = {
      // 上 and 不 read in 8 bits (little-endian) as a line end and "N"; 字 holds a bracket.
      {"Chinese", U'设', "GBK"},
      {"Chinese", U'上', "GBK"},
      {"Chinese", U'不', "GBK"},
      {"Chinese", U'字', "GBK"},
      // 《 holds a line feed.
      {"Japanese", U'の', "SHIFT_JIS"},
      {"Japanese", U'本', "SHIFT_JIS"},
      {"Japanese", U'《', "SHIFT_JIS"},
      // A backslash, and zero bytes.
      {"Korean", U'한', "CP949"},
      {"Korean", U'가', "CP949"},
      {"Korean", U'글', "CP949"},
      // An equals sign, a semicolon, a blank.
      {"Russian", U'н', "CP1251"},
      {"Russian", U'л', "CP1251"},
      {"Russian", U'Р', "CP1251"},
      {"Russian", U'я', "CP1251"},
      // ؍ holds a carriage return and has no place in the code page.
      {"Arabic", U'ب', "CP1256"},
      {"Arabic", U'ن', "CP1256"},
      {"Arabic", U'ل', "CP1256"},
      {"Arabic", U'؍', "CP1256"},
      // A line feed and a carriage return.
      {"Thai", U'ก', "TIS-620"},
      {"Thai", U'ช', "TIS-620"},
      {"Thai", U'ญ', "TIS-620"},
      {"Thai", U'า', "TIS-620"},
      // Zero bytes in UTF-16; č and Ľ, which Latin-1 has not, hold a
      // carriage return and an equals sign.
      {"Latin", U'é', "ISO-8859-1"},
      {"Latin", U'ß', "ISO-8859-1"},
      {"Latin", U'č', "ISO-8859-1"},
      {"Latin", U'Ľ', "ISO-8859-1"},
      // Outside the Basic Multilingual Plane: each half of every one holds
      // a line end when read in 8 bits, the first an equals sign.
      {"emoji", U'😍', nullptr},
      {"emoji", U'😊', nullptr},
      {"emoji", U'🔍', nullptr},
      {"emoji", U'🐍', nullptr},
      {"emoji", U'🔊', nullptr},
      {"emoji", U'🐊', nullptr},
  };
  return chars;
}

QStringList Scripts() {
  QStringList scripts;
  for (const RunChar& r : RunChars())
    if (!scripts.contains(r.script)) scripts << r.script;
  return scripts;
}

namespace {

QByteArray Iconv(const char* page, const QString& text) {
  iconv_t cd = iconv_open(page, "UTF-8");
  if (cd == iconv_t(-1)) return {};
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

ProgramKey Key(const char* section, const char* name, const QString& value, const QString& shown,
               const QString& absent) {
  return {section, name, value, shown, absent, true};
}
ProgramKey Unread(const char* section, const char* name, const QString& value) {
  return {section, name, value, {}, {}, false};
}

}  // namespace

QByteArray InCodePage(const RunChar& r, const QString& text) {
  return r.codePage ? Iconv(r.codePage, text) : QByteArray();
}

const std::vector<ProgramKey>& ProgramKeys() {
  static const std::vector<ProgramKey> keys = [] {
    std::vector<ProgramKey> k = {
        Key("uart", "Port", "/dev/ttyUSB3", "/dev/ttyUSB3", "COM1"),
        Key("uart", "Baud", "921600", "921600", "115200"),
        Key("uart", "Parity", "E", "E", ""),
        Key("uart", "DataBits", "7", "7", "8"),
        Key("uart", "StopBits", "2", "2", "1"),
        Key("uart", "Timeout", "2500", "2500", "10000"),
        Unread("main", "MIN_ADDR", "16384"),
        Unread("main", "MAX_ADDR", "540671"),
        Key("options", "script", "Print('ok');", "Print('ok');", ""),
        Key("options", "download", "0", "0", "1"),
        Key("options", "verify", "0", "0", "1"),
        Key("options", "redownload", "0", "0", "1"),
        Key("options", "entry", "0x8000", "0x8000", "0x4000"),
        Key("options", "set-entry", "0", "0", "1"),
        Key("options", "launch", "0", "0", "1"),
        Key("options", "protection.enabled", "1", "1", "0"),
        Key("options", "protection.unlock", "1", "1", "0"),
        Key("options", "UseScript", "1", "1", "0"),
        Key("options", "batch", "0", "0", "1"),
        Key("options", "batch.current", "7", "7", "0"),
        Key("options", "batch.limit", "500", "500", "-1"),
    };
    for (int row = 0; row < 6; ++row) {
      const QByteArray section = QStringLiteral("bin-%1").arg(row).toLatin1();
      const uint32_t address = 0x6000u + 0x2000u * uint32_t(row);
      k.push_back(Unread(section.constData(), "Name", QStringLiteral("Burn Bin #%1").arg(row + 1)));
      k.push_back(Key(section.constData(), "Checked", "1", "1", "0"));
      const QString file = QStringLiteral("/home/jos/fw/app%1.bin").arg(row);
      k.push_back(Key(section.constData(), "FileName", file, file, ""));
      k.push_back(Key(section.constData(), "Address", QString::number(address),
                      QStringLiteral("0x%1").arg(address, 0, 16), "0x4000"));
    }
    return k;
  }();
  return keys;
}

int ProgramKeyIndex(const QString& section, const QString& name) {
  const std::vector<ProgramKey>& keys = ProgramKeys();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].section.compare(section, Qt::CaseInsensitive) == 0 &&
        keys[i].name.compare(name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

bool IsProgramSection(const QString& name) {
  for (const ProgramKey& k : ProgramKeys())
    if (k.section.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

const char* PlaceName(Place p) {
  static const char* const names[] = {"a comment", "a folder name", "a value", "a line of notes"};
  return names[int(p)];
}
const char* CaseName(Case c) {
  static const char* const names[] = {"as the program writes them", "lower case", "upper case", "mixed case",
                                      "a case for each line"};
  return names[int(c)];
}
const char* DressingName(Dressing d) {
  static const char* const names[] = {"a blank line between sections", "no blank lines", "notes", "padding",
                                      "notes and padding", "notes with line ends of the other byte order"};
  return names[int(d)];
}
const char* EolName(int eol) { return eol == 0 ? "CR LF" : eol == 1 ? "LF" : "CR"; }

QString Describe(const FilePlan& s) {
  QString run = QStringLiteral("no run");
  if (s.runChar >= 0) {
    const RunChar& r = RunChars()[size_t(s.runChar)];
    run = QStringLiteral("%1 x %2 (%3) in %4")
              .arg(s.runLength)
              .arg(QString::fromUcs4(&r.c, 1), r.script, PlaceName(s.place));
    if (s.place == Place::Comment || s.place == Place::Notes)
      run += s.where == 0 ? ", first" : s.where == 1 ? ", inside the first section" : ", last";
  }
  return QStringLiteral("%1, %2, %3 key%4, %5; keys %6; %7%8, seed %9")
      .arg(EncName(s.enc), EolName(s.eol))
      .arg(s.size)
      .arg(s.size == 1 ? "" : "s", run, CaseName(s.keyCase), DressingName(s.dressing), s.cut ? ", last line cut" : "")
      .arg(s.seed);
}

QByteArray EncodeText(Enc e, const char* codePage, const QString& text, bool* ok) {
  if (ok) *ok = true;
  if (IsWide(e)) {
    QByteArray out(text.size() * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char hi = char(text[i].unicode() >> 8), lo = char(text[i].unicode() & 0xFF);
      out[2 * i] = BigEndian(e) ? hi : lo;
      out[2 * i + 1] = BigEndian(e) ? lo : hi;
    }
    return out;
  }
  if (e != Enc::Eight) return text.toUtf8();
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) return text.toLatin1();
  const QByteArray out = codePage ? Iconv(codePage, text) : QByteArray();
  if (out.isEmpty() && ok) *ok = false;
  return out;
}

namespace {

QString Styled(const QString& name, Case c, std::mt19937& random) {
  if (c == Case::EachLine) c = Case(random() % 4);
  switch (c) {
    case Case::AsWritten: return name;
    case Case::Lower: return name.toLower();
    case Case::Upper: return name.toUpper();
    case Case::Mixed: {
      QString out = name;
      for (qsizetype i = 0; i < out.size(); ++i) out[i] = i % 2 ? out[i].toUpper() : out[i].toLower();
      return out;
    }
    case Case::EachLine: break;
  }
  return name;
}

// The keys a file of this size holds: all of them, or a seeded choice in
// which the port, the batch counter and the key a run stands in come first.
std::vector<int> ChooseKeys(const FilePlan& s, std::mt19937& random) {
  std::vector<int> all(kAllKeys);
  for (int i = 0; i < kAllKeys; ++i) all[size_t(i)] = i;
  if (!s.keys.empty()) {
    std::vector<int> keys = s.keys;
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  if (s.size >= kAllKeys) return all;
  std::shuffle(all.begin(), all.end(), random);
  auto first = [&](int key) {
    all.erase(std::find(all.begin(), all.end(), key));
    all.insert(all.begin(), key);
  };
  if (random() % 2) first(ProgramKeyIndex("uart", "Port"));
  if (random() % 3) first(ProgramKeyIndex("options", "batch.current"));
  if (s.runChar >= 0 && s.place == Place::Folder) first(ProgramKeyIndex("bin-0", "FileName"));
  if (s.runChar >= 0 && s.place == Place::Value) first(ProgramKeyIndex("options", "script"));
  all.resize(size_t(std::max(1, s.size)));
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

BuiltFile Build(const FilePlan& s) {
  BuiltFile f;
  f.plan = s;
  std::mt19937 random(s.seed);
  const RunChar* r = s.runChar >= 0 ? &RunChars()[size_t(s.runChar)] : nullptr;
  const QString run = r ? QString::fromUcs4(&r->c, 1).repeated(s.runLength) : QString();
  const bool notes = s.dressing == Dressing::Notes || s.dressing == Dressing::NotesAndPadding ||
                     s.dressing == Dressing::OtherLineEnds;
  // In UTF-16 little-endian, ന (U+0D28) before 一 (U+4E00) holds the bytes
  // 0D 00, a CR of big-endian one byte off, and 一 before 一 an "N" of it;
  // big-endian holds them the other way round. Two in one line of notes;
  // an 8-bit code page has no place for them.
  const QString otherEnds = s.dressing == Dressing::OtherLineEnds && s.enc != Enc::Eight
                                ? QStringLiteral(u"Notes: 一一ന一一 and 一一ല一一, 一ന一一ല一")
                                : QString();
  const bool padding = s.dressing == Dressing::Padding || s.dressing == Dressing::NotesAndPadding;
  const bool blankBetween = s.dressing != Dressing::Dense;
  f.keys = ChooseKeys(s, random);

  std::vector<BuiltLine> lines;
  auto plain = [&](const QString& text) {
    BuiltLine l;
    l.text = text;
    lines.push_back(l);
  };
  const QString runLine = r && s.place == Place::Comment ? "; " + run : run;
  const bool runLineToo = r && (s.place == Place::Comment || s.place == Place::Notes);
  if (runLineToo && s.where == 0) plain(runLine);
  if (padding) plain("");
  if (notes) plain("Settings of the line 3 programmer");
  if (!otherEnds.isEmpty()) plain(otherEnds);
  QString section;
  bool firstSection = true;
  const std::vector<ProgramKey>& keys = ProgramKeys();
  for (int k : f.keys) {
    const ProgramKey& key = keys[size_t(k)];
    if (key.section != section) {
      if (!firstSection) {
        if (notes && section == "options") plain("operator=jos");
        if (blankBetween) plain("");
        if (padding) plain(section == "uart" ? QStringLiteral("==========") : QString());
      }
      section = key.section;
      BuiltLine header;
      header.text = "[" + Styled(section, s.keyCase, random) + "]";
      header.header = true;
      header.section = section;
      lines.push_back(header);
      if (firstSection && runLineToo && s.where == 1) plain(runLine);
      if (padding && firstSection) plain("    ");
      if (notes && firstSection) plain("Do not edit while a batch runs");
      if (!otherEnds.isEmpty() && firstSection) plain(otherEnds);
      firstSection = false;
    }
    QString value = key.value;
    if (r && s.place == Place::Folder && key.section == "bin-0" && key.name == "FileName")
      value = "/home/jos/" + run + "/app0.bin";
    if (r && s.place == Place::Value && key.name == "script") value = "Print('" + run + "');";
    BuiltLine line;
    line.text = Styled(key.name, s.keyCase, random) + "=" + value;
    line.key = k;
    lines.push_back(line);
  }
  if (notes) {
    if (section == "options") plain("operator=jos");
    if (blankBetween) plain("");
    plain("[mine]");
    plain("note=kept as it is");
  }
  if (padding) {
    plain("\t");
    plain("; ----------------");
  }
  if (runLineToo && s.where == 2) plain(runLine);

  const char* page = r ? r->codePage : nullptr;
  const QByteArray eol = EncodeText(s.enc, page, s.eol == 0 ? "\r\n" : s.eol == 1 ? "\n" : "\r");
  const int unit = IsWide(s.enc) ? 2 : 1;
  f.bytes = Bom(s.enc);
  for (size_t i = 0; i < lines.size(); ++i) {
    BuiltLine& l = lines[i];
    bool ok = true;
    const QByteArray bytes = EncodeText(s.enc, page, l.text, &ok);
    f.ok = f.ok && ok;
    l.at = f.bytes.size();
    l.bytes = bytes.size();
    if (l.header) l.nameBytes = l.bytes;
    if (l.key >= 0) l.nameBytes = (l.text.indexOf('=') + 1) * unit;
    f.bytes += bytes;
    if (i + 1 < lines.size() || !s.cut) f.bytes += eol;
  }
  if (padding && !s.cut) f.bytes += QByteArray(16, '\0');
  f.lines = lines;
  return f;
}

int TextLength(const FilePlan& plan) {
  FilePlan s = plan;
  s.runLength = 0;
  s.enc = Enc::Utf8;
  const BuiltFile f = Build(s);
  int length = 0;
  for (const BuiltLine& l : f.lines) length += int(l.text.size()) + (s.eol == 0 ? 2 : 1);
  return length;
}

}  // namespace settingsgen
