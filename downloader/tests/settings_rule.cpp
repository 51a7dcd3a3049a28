#include "settings_rule.h"

#include <map>
#include <set>
#include <stdexcept>

#include "support.h"

namespace settingsgen {

using namespace settingsforms;

namespace {

// A line of a file as the test reads it in one form: its bytes in the form
// (line end aside) and its text.
struct TextLine {
  QString text;
  QByteArray raw;
  QString key;          // of a "key=value" line, in lower case
  bool header = false;  // it opens a section: it begins with "["
  bool whole = false;   // a header that also ends with "]"
  QString name;         // a header's section name, in lower case
  bool blank = false;   // nothing but blanks (a blank line may come back empty, or not at all)
};

// A line that opens a section: it begins with "[". Its name, without
// regard to case, is what stands up to the last "]" when it ends with one,
// else up to the first.
bool IsHeader(const QString& text) { return text.trimmed().startsWith('['); }
QString HeaderName(const QString& text) {
  QString name = text.trimmed().mid(1);
  const qsizetype close = name.endsWith(']') ? name.size() - 1 : name.indexOf(']');
  if (close >= 0) name.truncate(close);
  return name.trimmed().toLower();
}
// The key of a "key=value" line, in lower case; empty for any other line.
QString KeyOf(const QString& text) {
  const QString line = text.trimmed();
  if (line.startsWith(';') || IsHeader(line)) return {};
  const qsizetype eq = line.indexOf('=');
  return eq > 0 ? line.left(eq).trimmed().toLower() : QString();
}

// The lines of a file in a form: after the form's byte-order mark when the
// file begins with it, else from its first byte; at CR LF, LF or CR.
std::vector<TextLine> ReadLines(Enc form, QByteArray bytes) {
  if (!Bom(form).isEmpty() && bytes.startsWith(Bom(form))) bytes.remove(0, Bom(form).size());
  std::vector<TextLine> lines;
  for (const QByteArray& raw : ByteLines(form, bytes)) {
    QString text;
    if (IsWide(form)) {
      text.resize(raw.size() / 2);
      for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const uint8_t a = uint8_t(raw[i]), b = uint8_t(raw[i + 1]);
        text[i / 2] = QChar(BigEndian(form) ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
      }
    } else {
      text = DecodeEightBitLine(raw);
    }
    TextLine l;
    l.text = text;
    l.raw = raw;
    // NUL and SUB at the end of a line are padding, no part of it.
    QString line = text;
    while (line.endsWith(QChar(0)) || line.endsWith(QChar(0x1A))) line.chop(1);
    l.header = IsHeader(line);
    l.whole = l.header && line.trimmed().endsWith(']');
    if (l.header) l.name = HeaderName(line);
    l.key = KeyOf(line);
    l.blank = line.trimmed().isEmpty();
    lines.push_back(l);
  }
  return lines;
}

// The sections of a file: each header line and the lines up to the next one.
struct Block {
  QString name;
  qsizetype header = -1;  // -1: the lines before the first header
  std::vector<qsizetype> lines;
};
// `whole`: only headers that also end with "]" open a section (as the
// program's own headers do); else any line that begins with "[" ends one.
std::vector<Block> Blocks(const std::vector<TextLine>& lines, bool whole = false) {
  std::vector<Block> blocks(1);
  for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
    if (whole ? lines[size_t(i)].whole : lines[size_t(i)].header)
      blocks.push_back({lines[size_t(i)].name, i, {}});
    else
      blocks.back().lines.push_back(i);
  }
  return blocks;
}
std::vector<const Block*> Named(const std::vector<Block>& blocks, const QString& name) {
  std::vector<const Block*> found;
  for (const Block& b : blocks)
    if (b.header >= 0 && b.name == name) found.push_back(&b);
  return found;
}
std::vector<qsizetype> Defining(const std::vector<TextLine>& lines, const Block& b, const QString& key) {
  std::vector<qsizetype> found;
  for (qsizetype i : b.lines)
    if (lines[size_t(i)].key == key) found.push_back(i);
  return found;
}

// What the program must show of each key the file tells: a key whose line
// and section header are there as they were built, each once, shows the
// value it was built with; a key the file was built without, and that no
// line of it defines now, shows what a missing key gives. Keys whose lines
// the faults touched are not told.
// `byText`: the lines are read in another form than the file was built in
// (its bytes moved into the other byte order): a line is there as built
// when its text is.
std::map<int, QString> ExpectedIn(const BuiltFile& f, const std::vector<TextLine>& lines, bool whole, bool byText) {
  std::map<int, QString> want;
  const std::vector<Block> blocks = Blocks(lines, whole);
  const std::vector<ProgramKey>& keys = ProgramKeys();
  // key: its header's bytes, its line's bytes (or their texts)
  std::map<int, std::pair<QByteArray, QByteArray>> built;
  QByteArray header;
  for (const BuiltLine& l : f.lines) {
    const QByteArray line = byText ? l.text.toUtf8() : f.bytes.mid(l.at, l.bytes);
    if (l.header) header = line;
    if (l.key >= 0) built[l.key] = {header, line};
  }
  auto bytesOf = [&](qsizetype i) { return byText ? lines[size_t(i)].text.toUtf8() : lines[size_t(i)].raw; };
  for (int k = 0; k < kAllKeys; ++k) {
    const ProgramKey& key = keys[size_t(k)];
    if (!key.read) continue;
    const std::vector<const Block*> sections = Named(blocks, key.section);
    const auto it = built.find(k);
    if (it == built.end()) {
      bool defined = false;
      for (const Block* b : sections) defined = defined || !Defining(lines, *b, key.name.toLower()).empty();
      if (!defined) want[k] = key.absent;
      continue;
    }
    if (sections.size() != 1 || bytesOf(sections[0]->header) != it->second.first) continue;
    const std::vector<qsizetype> at = Defining(lines, *sections[0], key.name.toLower());
    if (at.size() != 1 || bytesOf(at[0]) != it->second.second) continue;
    const QString& text = lines[size_t(at[0])].text;
    want[k] = key.name == "FileName" || key.name == "script" ? text.mid(text.indexOf('=') + 1) : key.shown;
  }
  return want;
}

// A line that begins with "[" but does not end with "]" may or may not
// open a section: a key is told only when it is told either way.
std::map<int, QString> Expected(const BuiltFile& f, const std::vector<TextLine>& lines, bool byText = false) {
  std::map<int, QString> want = ExpectedIn(f, lines, false, byText);
  const std::map<int, QString> strict = ExpectedIn(f, lines, true, byText);
  for (auto it = want.begin(); it != want.end();) {
    const auto other = strict.find(it->first);
    it = other == strict.end() || other->second != it->second ? want.erase(it) : std::next(it);
  }
  return want;
}

QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// What the program shows of each key it reads.
std::map<int, QString> Shown(const Session& s) {
  std::map<int, QString> shown;
  const std::vector<ProgramKey>& keys = ProgramKeys();
  for (int k = 0; k < kAllKeys; ++k) {
    const ProgramKey& key = keys[size_t(k)];
    if (!key.read) continue;
    const QString& n = key.name;
    QString v;
    if (key.section == "uart") {
      v = n == "Port"       ? s.port.Port()
          : n == "Baud"     ? QString::number(s.port.Baud())
          : n == "Parity"   ? s.port.Parity()
          : n == "DataBits" ? QString::number(s.port.DataBits())
          : n == "StopBits" ? QString::number(s.port.StopBits())
                            : QString::number(s.port.Timeout());
    } else if (key.section == "options") {
      const TOperations& o = s.ops;
      TOpCounter* counter = s.batch.Counter();
      v = n == "script"               ? s.script
          : n == "download"           ? Flag(o.Download())
          : n == "verify"             ? Flag(o.VerifyDownload()->Enabled())
          : n == "redownload"         ? Flag(o.VerifyDownload()->RedownloadOnFailure())
          : n == "entry"              ? o.SetEntryAddress()->Address()
          : n == "set-entry"          ? Flag(o.SetEntryAddress()->Enabled())
          : n == "launch"             ? Flag(o.LaunchApp())
          : n == "protection.enabled" ? Flag(o.ReadProtection()->Enabled())
          : n == "protection.unlock"  ? Flag(o.ReadProtection()->UnlockBeforeDownload())
          : n == "UseScript"          ? Flag(o.UseScript())
          : n == "batch"              ? Flag(s.batch.Enabled())
          : n == "batch.current"      ? QString::number(counter->Current)
                                      : QString::number(counter->Limit);
    } else {
      const TBinRowIni& row = s.rows[size_t(key.section.mid(4).toInt())];
      v = n == "Checked" ? Flag(row.Checked) : n == "FileName" ? row.FileName : row.Address;
    }
    shown[k] = v;
  }
  return shown;
}

QString KeyName(int k) {
  const ProgramKey& key = ProgramKeys()[size_t(k)];
  return key.section + '/' + key.name;
}

QString Short(const QString& text) {
  QString out;
  for (QChar c : text.left(48))
    out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar('0')) : QString(c);
  return text.size() > 48 ? out + "..." : out;
}

// The values shown against those wanted: each one wrong, as text.
QStringList Differences(const std::map<int, QString>& want, const std::map<int, QString>& shown) {
  QStringList wrong;
  for (const auto& [k, value] : want) {
    const auto it = shown.find(k);
    if (it != shown.end() && it->second != value)
      wrong << QStringLiteral("%1 \"%2\" for \"%3\"").arg(KeyName(k), Short(it->second), Short(value));
  }
  return wrong;
}

QString Sizes(const QByteArray& before, const QByteArray& after) {
  return QStringLiteral("%1 -> %2 bytes").arg(before.size()).arg(after.size());
}

int BlanksBefore(const std::vector<TextLine>& lines, size_t i) {
  int blanks = 0;
  while (i > 0 && lines[i - 1].blank) {
    --i;
    ++blanks;
  }
  return blanks;
}

// The saved file against the file given: in its form, every line of it
// there byte for byte in the same order (those of changed values aside),
// what was added the program's own lines in that form, each section and key
// once, no blank line added before a header, line ends CR LF or its own,
// and read back, the values the session held.
void JudgeSave(const BuiltFile& f, Enc form, QByteArray before, const QByteArray& after, const std::set<int>& changed,
               const std::map<int, QString>& told, const Session& session, const QString& path, Verdict& v) {
  // Blank lines before a UTF-8 mark: they may go, and the mark leads the file.
  if (!IsWide(form)) {
    qsizetype blank = 0;
    while (blank < before.size() && (before[blank] == '\r' || before[blank] == '\n')) ++blank;
    if (blank && before.mid(blank).startsWith("\xef\xbb\xbf") && after.startsWith("\xef\xbb\xbf")) before.remove(0, blank);
  }
  const QByteArray mark = !Bom(form).isEmpty() && before.startsWith(Bom(form)) ? Bom(form) : QByteArray();
  if (!after.startsWith(mark)) {
    v.Fault("saved in another form", "the save lost the byte-order mark (" + Sizes(before, after) + ")");
    return;
  }
  for (const char* other : {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"})
    // (One that was there after a blank first line may come to the front.)
    if (mark.isEmpty() && after.startsWith(other) && !before.left(8).contains(other)) {
      v.Fault("saved in another form", "the save put a byte-order mark in front (" + Sizes(before, after) + ")");
      return;
    }
  if (IsWide(form) && (after.size() - mark.size()) % 2) {
    v.Fault("saved in another form", "saved with an odd number of bytes (" + Sizes(before, after) + ")");
    return;
  }
  const std::vector<TextLine> was = ReadLines(form, before), now = ReadLines(form, after);
  const std::vector<Block> wasBlocks = Blocks(was, true), nowBlocks = Blocks(now, true);
  // The lines the program may rewrite: the values the session changed, the
  // program's values that the file does not tell (the faults touched
  // them), and those of keys it writes for people whatever the file holds.
  std::set<qsizetype> skip;
  const std::vector<ProgramKey>& keys = ProgramKeys();
  for (const Block& b : wasBlocks)
    for (qsizetype i : b.lines) {
      const int k = b.header >= 0 ? ProgramKeyIndex(b.name, was[size_t(i)].key) : -1;
      if (k < 0) continue;
      const QString& text = was[size_t(i)].text;
      const bool ownValue = text.mid(text.indexOf('=') + 1).trimmed() == keys[size_t(k)].value;
      if (changed.count(k) || (keys[size_t(k)].read && !told.count(k)) || (!keys[size_t(k)].read && !ownValue))
        skip.insert(i);
    }
  // Every line there as it was, in order; what stands between them added.
  std::vector<bool> matched(now.size(), false);
  size_t j = 0;
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].blank || skip.count(qsizetype(i))) continue;
    size_t k = j;
    while (k < now.size() && now[k].raw != was[i].raw) ++k;
    if (k == now.size()) {
      v.Fault("lines lost or changed", QStringLiteral("line %1 \"%2\" is not in the saved file as it was (%3)")
                                           .arg(i + 1)
                                           .arg(Short(was[i].text), Sizes(before, after)));
      return;
    }
    matched[k] = true;
    if (was[i].header && BlanksBefore(now, k) > BlanksBefore(was, i))
      v.Fault("blank line added before a section header",
              QStringLiteral("%1 blank lines before \"%2\", where the file had %3")
                  .arg(BlanksBefore(now, k))
                  .arg(Short(was[i].text))
                  .arg(BlanksBefore(was, i)));
    j = k + 1;
  }
  for (const Block& b : nowBlocks) {
    if (b.header >= 0 && !matched[size_t(b.header)] && !IsProgramSection(b.name)) {
      v.Fault("saved in another form", "the save added the line \"" + Short(now[size_t(b.header)].text) +
                                           "\", no section of the program in the file's form");
      return;
    }
    for (qsizetype i : b.lines) {
      if (matched[size_t(i)] || now[size_t(i)].blank) continue;
      if (b.header < 0 || ProgramKeyIndex(b.name, now[size_t(i)].key) < 0) {
        v.Fault("saved in another form", "the save added the line \"" + Short(now[size_t(i)].text) +
                                             "\", no setting of the program in the file's form");
        return;
      }
    }
  }
  // Each section and key of the program once (or as often as the file had
  // it), where the file's headers of that section are whole.
  for (int k = 0; k < kAllKeys; ++k) {
    const QString& section = keys[size_t(k)].section;
    const QString name = keys[size_t(k)].name.toLower();
    const std::vector<const Block*> wasSections = Named(wasBlocks, section), nowSections = Named(nowBlocks, section);
    bool broken = false;
    for (const TextLine& l : was) broken = broken || (l.header && !l.whole && l.name == section);
    if (broken) continue;
    int wasCount = 0, nowCount = 0;
    for (const Block* b : wasSections) wasCount += int(Defining(was, *b, name).size());
    for (const Block* b : nowSections) nowCount += int(Defining(now, *b, name).size());
    if (nowCount != std::max(1, wasCount) || nowSections.size() != std::max<size_t>(1, wasSections.size())) {
      v.Fault("sections or keys missing or twice",
              QStringLiteral("the saved file has [%1] %2 times and %3 %4 times, the file had %5 and %6")
                  .arg(section)
                  .arg(nowSections.size())
                  .arg(keys[size_t(k)].name)
                  .arg(nowCount)
                  .arg(wasSections.size())
                  .arg(wasCount));
      return;
    }
  }
  // (A UTF-16 file read as 8-bit notes keeps their line ends, halves of
  // its characters among them, as they stand.)
  const QString own = f.plan.eol == 0 ? "\r\n" : f.plan.eol == 1 ? "\n" : "\r";
  if (!(form == Enc::Eight && IsWide(f.plan.enc)) && !LineEndsAreOwnOrCrLf(form, after.mid(mark.size()), own))
    v.Fault("other line ends", QStringLiteral("line ends other than CR LF or the file's %1").arg(EolName(f.plan.eol)));
  Session back;
  const QString reason = back.Load(path);
  if (!reason.isEmpty()) {
    v.Fault("saved file refused", "the saved file is refused when read again: " + reason);
    return;
  }
  const QStringList differ = Differences(Shown(session), Shown(back));
  if (!differ.isEmpty()) v.Fault("saved values read back otherwise", "read back: " + differ.join(", "));
}

// The lines of a file read in a form that are headers or keys of the program.
int ProgramLines(Enc form, const QByteArray& bytes) {
  static const std::set<QString> keys = [] {
    std::set<QString> names;
    for (const ProgramKey& k : ProgramKeys()) names.insert(k.name.toLower());
    return names;
  }();
  int count = 0;
  for (const TextLine& l : ReadLines(form, bytes))
    count += (l.whole && IsProgramSection(l.name)) || keys.count(l.key);
  return count;
}

Enc OtherOrder(Enc form) { return BigEndian(form) ? Enc::Utf16Le : Enc::Utf16Be; }

// The form in which the program read a file, as its save shows it: the one
// in which the headers and keys it wrote stand (those whose number grew);
// the file's own when none grew.
Enc ReadForm(Enc form, const QByteArray& before, const QByteArray& after) {
  if (!IsWide(form)) return form;
  Enc best = form;
  int most = ProgramLines(form, after) - ProgramLines(form, before);
  for (Enc other : {OtherOrder(form), Enc::Eight}) {
    const int grew = ProgramLines(other, after) - ProgramLines(other, before);
    if (grew > most) {
      most = grew;
      best = other;
    }
  }
  return best;
}

}  // namespace

Verdict Judge(const QString& path, const BuiltFile& built, const Damaged& d, bool change) {
  const QByteArray& bytes = d.bytes;
  const Expect expect = d.expect;
  testsupport::WriteFile(path, bytes);
  Session session;
  const QString reason = session.Load(path);
  const std::map<int, QString> shown = Shown(session);
  Verdict v;
  v.told = !reason.isEmpty();
  const Enc built_form = built.plan.enc;
  const int counter = ProgramKeyIndex("options", "batch.current");
  const QString& noCounter = ProgramKeys()[size_t(counter)].absent;
  std::set<int> changed;
  if (!v.told && change) {
    // As the options editor sets it.
    session.batch.Counter()->setProperty("Current", session.batch.Counter()->Current + 1);
    session.rows[0].FileName = QStringLiteral("/home/jos/fw/new.bin");
    changed = {ProgramKeyIndex("options", "batch.current"), ProgramKeyIndex("bin-0", "FileName")};
  }
  bool refused = false;
  try {
    session.Save(path);
  } catch (const std::runtime_error&) {
    refused = true;
  }
  const QByteArray after = testsupport::ReadFile(path);
  if (v.told && expect == Expect::Read) v.Fault("sound file refused", "a sound file was told: " + reason);
  if (!v.told && expect == Expect::Tell) {
    const std::map<int, QString> held = Expected(built, ReadLines(built_form, built.bytes));
    const QStringList lost = Differences(held, shown);
    // The file holds the counter, and the program took it from a default.
    const bool fromDefault = held.count(counter) && held.at(counter) != noCounter && shown.at(counter) == noCounter;
    v.Fault(fromDefault ? "batch counter from a default" : "read without a word",
            "read without a word" + (lost.isEmpty() ? QString() : ", as: " + lost.join(", ")));
  }
  // The form the program read the file in: its own, or one that the faults
  // left it in (its headers and keys moved whole into the other byte order,
  // none left whole: notes); any other is a misread.
  Enc form = built_form;
  if (!v.told && expect != Expect::Tell && !refused) {
    const Enc read = ReadForm(built_form, bytes, after);
    if (read != built_form) {
      const bool allowed = (read == Enc::Eight && d.eightBit) || (read != Enc::Eight && d.otherOrder);
      if (!allowed) {
        v.Fault("read in another form", QStringLiteral("read as %1, while the file's headers and keys stand in %2 (%3)")
                                            .arg(EncName(read), EncName(built_form), Sizes(bytes, after)));
        return v;
      }
      form = read;
      v.otherOrder = read != Enc::Eight;
    }
  }
  std::map<int, QString> want;
  if (!v.told && expect != Expect::Tell) {
    want = Expected(built, ReadLines(form, bytes), form != built_form);
    if (want.count(counter) && want.at(counter) != noCounter && shown.at(counter) == noCounter)
      v.Fault("batch counter from a default",
              "the batch counter was taken from a default while the file holds " + want.at(counter));
    const QStringList wrong = Differences(want, shown);
    if (!wrong.isEmpty()) v.Fault("values not read right", "read as: " + wrong.join(", "));
  }
  if (v.told) {
    if (after != bytes) v.Fault("told, but written", "told, but the file was written (" + Sizes(bytes, after) + ")");
  } else if (expect == Expect::Tell) {
    if (after != bytes) v.wrong << "and saved (" + Sizes(bytes, after) + ")";
  } else if (refused) {
    v.Fault("read, not saved", "read, but the save was refused");
  } else {
    JudgeSave(built, form, bytes, after, changed, want, session, path, v);
  }
  return v;
}

}  // namespace settingsgen
