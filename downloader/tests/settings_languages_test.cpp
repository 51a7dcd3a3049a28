// Settings files in every encoding, line end and language, and UTF-16 files
// that lost or gained a byte. One rule over all of them: the file is read
// with its values and saved back in its own form (its encoding, every line
// it did not change byte for byte; LF or CR line ends may become CR LF and
// a last line end may appear), or the user is told why and the file stays byte for
// byte as it was. What the file holds is known from how it was built; the
// saved bytes are read back by the test's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "settings_forms.h"
#include "support.h"

using namespace settingsforms;
using namespace testsupport;

namespace {

const char* const kEols[] = {"\r\n", "\n", "\r"};
const char* EolName(int eol) { return eol == 0 ? "CR LF" : eol == 1 ? "LF" : "CR"; }
// Characters of text in each place; a comment block also of 12,000, so that
// the file is nearly all text of the script.
const int kLengths[] = {3, 24, 120, 700, 3000, 12000};
bool Fits(Place p, int length) { return length < 12000 || p == Place::Comment || p == Place::Notes; }

// What an editor or another tool may have left besides the text.
enum Extra { None, NulPadding, NulInComment, NulFirst, Foreign, StrayByte };
constexpr int kExtras = 6;
const char* const kExtraNames[] = {"nothing else",
                                   "NUL padding",
                                   "a NUL in a comment",
                                   "a line of one NUL first",
                                   "a line of another encoding (a lone UTF-16 half)",
                                   "a stray last byte"};

struct FormCase {
  Enc enc;
  int eol;
  bool cut;           // the last line has no line end
  bool commentFirst;  // else a section comes first and the comment last
  Extra extra;
  Script script;
  Place place;
  int length;
  bool changed;  // the session changed values before the exit saved them
  unsigned seed;
};

QString Describe(const FormCase& c) {
  return QStringLiteral("%1, %2, %3 in %4, %5 characters%6%7%8%9")
      .arg(EncName(c.enc), EolName(c.eol), ScriptName(c.script), PlaceName(c.place))
      .arg(c.length)
      .arg(c.commentFirst ? ", comment first" : ", a section first", c.cut ? ", last line cut" : "",
           c.extra ? QString(", ") + kExtraNames[c.extra] : QString(), c.changed ? ", values changed" : "");
}

// A settings file of one case: its bytes, what a reader must show, and the
// lines it must hold after the session's change.
struct Built {
  QByteArray bytes;
  Values values;         // what the main window must show after reading it
  QString newFileName;   // the row's file name the session sets
  bool mustRead = true;  // a sound file: refusing it is a fault
};

Built Build(const FormCase& c) {
  std::mt19937 random(c.seed);
  const bool eightBit = c.enc == Enc::Eight;
  auto text = [&] { return MakeText(c.script, c.length, eightBit, random); };
  const bool folder = c.place == Place::Folder || c.place == Place::All;
  const bool value = c.place == Place::Value || c.place == Place::All;
  const bool comment = c.place == Place::Comment || c.place == Place::All;
  Built b;
  Values v;
  if (folder) v.fileName = FolderPath(text());
  if (value) v.script = "Print('" + text() + "');";
  // The comment of a file without text of the script in it, in words its
  // code page holds: a line the code page cannot hold would be left empty.
  QString plain = QString::fromUtf8("; r\xc3\xa9glages de l'atelier");
  if (eightBit && ToCodePage(c.script, plain).isEmpty()) plain = QStringLiteral("; settings of the workshop");
  QStringList block = comment                   ? CommentBlock(text())
                      : c.place == Place::Notes ? CommentBlock(text(), QString())
                                                : QStringList{plain};
  b.newFileName = folder ? FolderPath(text(), "new.bin") : QStringLiteral("/home/jos/fw/new.bin");
  if (c.extra == NulInComment) block.insert(block.size() / 2, QStringLiteral("; note") + QChar(0) + "more");
  QStringList lines = SettingsLines(v, block, c.commentFirst);
  if (c.extra == NulFirst) lines.prepend(QString(QChar(0)));

  // A line another tool added: in UTF-16 a broken character; in UTF-8 the
  // script's 8-bit code page (Latin-1 for emoji); in an 8-bit file UTF-8.
  const QString foreign = "; " + MakeText(c.script == Script::Emoji ? Script::Latin : c.script, 12, true, random);
  const qsizetype foreignAt = c.commentFirst ? 0 : lines.size() - 1;
  const QByteArray eol = EncodeLine(c.enc, c.script, kEols[c.eol]);
  QByteArray bytes = Bom(c.enc);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i) bytes += eol;
    bytes += EncodeLine(c.enc, c.script, lines[i]);
    if (c.extra == Foreign && i == foreignAt) {
      bytes += eol;
      if (IsWide(c.enc))
        bytes += EncodeLine(c.enc, c.script, QStringLiteral("; broken ") + QChar(char16_t(0xD800)) + "half");
      else if (c.enc == Enc::Eight)
        bytes += EncodeLine(c.enc, c.script, "; " + MakeText(c.script, 12, false, random), true);
      else
        bytes += ToCodePage(c.script == Script::Emoji ? Script::Latin : c.script, foreign);
    }
  }
  if (!c.cut) bytes += eol;
  if (c.extra == NulPadding) bytes += QByteArray(16, '\0');
  if (c.extra == StrayByte) bytes += '\x1a';
  b.bytes = bytes;

  QString decoded;
  DecodeText(c.enc, bytes, decoded);
  // An 8-bit file shows its lines as the ini layer documents reading them.
  const QMap<QString, QString> kv = KeyValues(SplitLines(decoded));
  v.fileName = kv.value("bin-0/filename");
  v.script = kv.value("options/script");
  b.values = v;
  b.mustRead = c.extra == None || (c.extra == Foreign && !IsWide(c.enc));
  return b;
}

std::vector<FormCase> AllFormCases() {
  std::vector<FormCase> cases;
  unsigned seed = 61;
  for (int e = 0; e < kEncs; ++e)
    for (int s = 0; s < kScripts; ++s) {
      if (Enc(e) == Enc::Eight && Script(s) == Script::Emoji) continue;  // no code page holds emoji
      for (int eol = 0; eol < 3; ++eol)
        for (bool cut : {false, true})
          for (bool first : {true, false})
            for (int x = 0; x < kExtras; ++x)
              for (int p = 0; p < kPlaces; ++p)
                for (int length : kLengths)
                  for (bool changed : {false, true})
                    if (Fits(Place(p), length))
                      cases.push_back(
                          {Enc(e), eol, cut, first, Extra(x), Script(s), Place(p), length, changed, seed++});
    }
  return cases;
}

// The cases of this run: all of them with FLASHGATE_SWEEP=full, else the
// same seeded sample every time.
template <class Case>
std::vector<Case> Sample(std::vector<Case> all, size_t sample) {
  if (FullSweep() || all.size() <= sample) return all;
  std::shuffle(all.begin(), all.end(), std::mt19937(61));
  all.resize(sample);
  return all;
}

QString Sizes(const QByteArray& before, const QByteArray& after) {
  return QStringLiteral("%1 -> %2 bytes").arg(before.size()).arg(after.size());
}

// What one case did against the rule: the faults, and the first one's kind.
struct Verdict {
  QStringList wrong;
  QString outcome;
  void Fault(const QString& kind, const QString& text) {
    if (outcome.isEmpty()) outcome = kind;
    wrong << text;
  }
};

// A line of the file in its encoding as the test reads it.
QString DecodeLine(Enc e, const QByteArray& line) {
  if (!IsWide(e)) return DecodeEightBitLine(line);
  QString text;
  for (qsizetype i = 0; i + 1 < line.size(); i += 2) {
    const uint8_t a = uint8_t(line[i]), b = uint8_t(line[i + 1]);
    text += QChar(BigEndian(e) ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
  }
  return text;
}

// The saved bytes against the file as it was built: its lines, byte for
// byte in its own encoding (a blank line more or less aside), the lines the
// session changed aside, which must read as their new values. Line ends are
// no part of the file's form: the settings file is written with CR LF, as
// the Windows program wrote it, and may gain a line end after its last line;
// every line end is CR LF or the file's own.
void JudgeSaved(const FormCase& c, const Built& b, const QByteArray& after, Verdict& v) {
  const QByteArray& before = b.bytes;
  QString text;
  if (!DecodeText(c.enc, after, text)) {
    v.Fault("encoding changed", "the saved file lost its byte-order mark or gained one (" + Sizes(before, after) + ")");
    return;
  }
  const qsizetype mark = Bom(c.enc).size();
  QList<QByteArray> saved = ByteLines(c.enc, after.mid(mark)), want = ByteLines(c.enc, before.mid(mark));
  saved.removeAll(QByteArray());
  want.removeAll(QByteArray());
  const QString oldCounter = QStringLiteral("batch.current=%1").arg(b.values.batchCurrent);
  const QString oldFile = "FileName=" + b.values.fileName;
  qsizetype at = 0;
  for (; at < saved.size() && at < want.size(); ++at) {
    const QString was = DecodeLine(c.enc, want[at]);
    if (c.changed && was == oldCounter) {
      if (DecodeLine(c.enc, saved[at]) != QStringLiteral("batch.current=%1").arg(b.values.batchCurrent + 1)) break;
    } else if (c.changed && was == oldFile) {
      if (DecodeLine(c.enc, saved[at]) != "FileName=" + b.newFileName) break;
    } else if (saved[at] != want[at]) {
      break;
    }
  }
  if (at < saved.size() || at < want.size())
    v.Fault("text or encoding changed",
            QStringLiteral("saved lines differ from line %1 on: \"%2\" (%3 bytes) for \"%4\" (%5 bytes) (%6)")
                .arg(at + 1)
                .arg(DecodeLine(c.enc, saved.value(at)).left(50))
                .arg(saved.value(at).size())
                .arg(DecodeLine(c.enc, want.value(at)).left(50))
                .arg(want.value(at).size())
                .arg(Sizes(before, after)));
  if (!LineEndsAreOwnOrCrLf(c.enc, after.mid(mark), kEols[c.eol]))
    v.Fault(
        "other line ends",
        QStringLiteral("line ends other than CR LF or the file's %1 (%2)").arg(EolName(c.eol), Sizes(before, after)));
  if (v.wrong.isEmpty() && !c.changed && WithoutLineEndForm(c.enc, after) != WithoutLineEndForm(c.enc, before))
    v.Fault("rewritten otherwise",
            "saved unchanged, but the bytes differ other than in line ends (" + Sizes(before, after) + ")");
}

}  // namespace

// Every form of the settings sweep crossed with texts in five scripts (in a
// row's folder, a comment block, the script value, all three, or lines of
// notes) from three characters to most of the file; the session saves at
// exit with nothing changed, or after the batch counter and the row's file
// changed.
TEST(SettingsLanguages, EveryFormInEveryScriptIsReadAndSavedInItsOwnFormOrToldAndLeftAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  std::vector<FormCase> cases = Sample(AllFormCases(), 160);
  // FLASHGATE_SWEEP_ONLY=TEXT: the cases whose description holds TEXT (to run one again).
  const QString only = qEnvironmentVariable("FLASHGATE_SWEEP_ONLY");
  if (!only.isEmpty())
    cases.erase(std::remove_if(cases.begin(), cases.end(), [&](const FormCase& c) { return !Describe(c).contains(only); }),
                cases.end());
  // The sample also holds files without a mark that are nearly all notes.
  if (!FullSweep())
    for (Script s : {Script::Cyrillic, Script::Cjk, Script::Latin})
      for (Enc e : {Enc::Utf16Le, Enc::Utf16Be})
        cases.push_back(
            {e, int(s) % 3, false, true, None, s, Place::Notes, 12000, s != Script::Cjk, 6161u + unsigned(s)});
  Tally tally;
  QMap<QString, QString> examples;
  int failed = 0, told = 0, shown = 0;
  for (const FormCase& c : cases) {
    const Built b = Build(c);
    WriteFile(path, b.bytes);
    Session session;
    const QString reason = session.Load(path);
    Verdict v;
    if (reason.isEmpty()) {
      const QStringList values = session.Wrong(b.values);
      if (!values.isEmpty()) v.Fault("read without a word, values lost", "read as: " + values.join(", "));
      if (c.changed) {
        session.batch.Counter()->Current = b.values.batchCurrent + 1;
        session.rows[0].FileName = b.newFileName;
      }
    }
    bool refused = false;
    QString why;
    try {
      session.Save(path);
    } catch (const std::runtime_error& e) {
      refused = true;
      why = QString::fromUtf8(e.what());
    }
    const QByteArray after = ReadFile(path);
    if (!reason.isEmpty()) {
      ++told;
      if (b.mustRead) v.Fault("sound file refused", "a sound file was refused: " + reason);
      if (after != b.bytes)
        v.Fault("told, but written", "told, but the file was written (" + Sizes(b.bytes, after) + ")");
    } else if (refused) {
      v.Fault("read, not saved", "read, but the save was refused: " + why);
    } else if (after != b.bytes) {
      JudgeSaved(c, b, after, v);
    } else if (c.changed) {
      v.Fault("changed values not saved", "the changed values were not saved");
    }
    const bool bad = !v.wrong.isEmpty();
    failed += bad;
    tally.Count("encoding", EncName(c.enc), bad);
    tally.Count("script", ScriptName(c.script), bad);
    tally.Count("line ends", EolName(c.eol), bad);
    tally.Count("extra", kExtraNames[c.extra], bad);
    tally.Count("place", PlaceName(c.place), bad);
    tally.Count("length", QString::number(c.length), bad);
    tally.Count("session", c.changed ? "values changed" : "nothing changed", bad);
    tally.Count("encoding x script", QStringLiteral("%1, %2").arg(EncName(c.enc), ScriptName(c.script)), bad);
    tally.Count("encoding x line ends", QStringLiteral("%1, %2").arg(EncName(c.enc), EolName(c.eol)), bad);
    if (bad) {
      tally.Count("first fault", v.outcome, true);
      tally.Count("first fault x encoding", v.outcome + ", " + EncName(c.enc), true);
      tally.Count("first fault x extra", v.outcome + ", " + kExtraNames[c.extra], true);
      tally.Count("first fault x last line", v.outcome + (c.cut ? ", last line cut" : ", last line ended"), true);
      if (v.outcome.startsWith("read without a word") || v.outcome == "text or encoding changed")
        tally.Count(v.outcome + " x script",
                    QStringLiteral("%1, %2, %3").arg(EncName(c.enc), ScriptName(c.script), kExtraNames[c.extra]), true);
      const QString kind = v.outcome + " | " + EncName(c.enc);
      if (!examples.contains(kind)) examples.insert(kind, Describe(c) + ": " + v.wrong.join("; "));
      if (shown++ < 25) ADD_FAILURE() << Describe(c).toStdString() << ": " << v.wrong.join("; ").toStdString();
      // FLASHGATE_SWEEP_KEEP=DIR: the file given, for a look at its bytes.
      if (qEnvironmentVariableIsSet("FLASHGATE_SWEEP_KEEP"))
        WriteFile(QStringLiteral("%1/language-%2.given").arg(qEnvironmentVariable("FLASHGATE_SWEEP_KEEP")).arg(shown), b.bytes);
    }
  }
  tally.Print("settings language sweep, by form:");
  printf("settings language sweep, the first case of each fault and encoding:\n");
  for (auto it = examples.begin(); it != examples.end(); ++it)
    printf("  %s\n    %s\n", it.key().toUtf8().constData(), it.value().toUtf8().constData());
  printf("settings language sweep: %zu files, %d told and left alone, %d failed\n", cases.size(), told, failed);
  EXPECT_EQ(failed, 0) << "of " << cases.size();
}

// Each UTF-16 file of the sweep (both byte orders, with and without a mark,
// every script) with one byte lost or one byte added anywhere: told and left
// byte for byte, or read with every value and left byte for byte.
TEST(SettingsLanguages, AUtf16FileThatLostOrGainedAByteIsToldAndLeftAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  struct DamageCase {
    FormCase form;
    bool lost;
    int edge;  // 0 to 3: that many bytes from the start; 4 to 7: from the end; else `fraction` of the file
    double fraction;
    char added;
    qsizetype At(qsizetype size) const {
      if (edge < 4) return edge;
      if (edge < 8) return size - 1 - (edge - 4);
      return 4 + qsizetype(fraction * double(size - 8));
    }
  };
  std::vector<DamageCase> all;
  unsigned seed = 6100;
  std::mt19937 pick(61);
  const char addedBytes[] = {'\0', '\n', '\r', ' ', 'A', '\xff', '\xd8', '='};
  for (Enc e : {Enc::Utf16LeBom, Enc::Utf16BeBom, Enc::Utf16Le, Enc::Utf16Be})
    for (int s = 0; s < kScripts; ++s)
      for (int eol = 0; eol < 3; ++eol)
        for (int p = 0; p < kPlaces; ++p)
          for (int length : kLengths) {
            if (!Fits(Place(p), length)) continue;
            const FormCase form{e, eol, seed % 2 == 0, seed % 3 != 0, None, Script(s), Place(p), length, false, seed};
            ++seed;
            // The first and last bytes, and positions spread over the rest.
            for (int edge = 0; edge < 16; ++edge) {
              const double fraction = std::uniform_real_distribution<double>(0, 1)(pick);
              all.push_back({form, true, edge, fraction, 0});
              all.push_back({form, false, edge, fraction, addedBytes[pick() % sizeof addedBytes]});
            }
          }
  const std::vector<DamageCase> cases = Sample(all, 120);
  QMap<QString, QString> examples;
  Tally tally;
  int failed = 0, told = 0, shown = 0;
  for (const DamageCase& d : cases) {
    const Built b = Build(d.form);
    QByteArray bytes = b.bytes;
    const qsizetype at = d.At(b.bytes.size());
    if (d.lost)
      bytes.remove(at, 1);
    else
      bytes.insert(at, d.added);
    WriteFile(path, bytes);
    Session session;
    const QString reason = session.Load(path);
    QStringList wrong;
    if (reason.isEmpty()) {
      const QStringList values = session.Wrong(b.values);
      if (!values.isEmpty()) wrong << "read without a word: " + values.join(", ");
    } else {
      ++told;
    }
    try {
      session.Save(path);
    } catch (const std::runtime_error&) {
    }
    const QByteArray after = ReadFile(path);
    if (after != bytes) wrong << "the file was written (" + Sizes(bytes, after) + ")";
    const bool bad = !wrong.isEmpty();
    failed += bad;
    const QString where = at < Bom(d.form.enc).size() ? "in the mark"
                          : at < 16                   ? "in the first 16 bytes"
                          : at >= bytes.size() - 16   ? "in the last 16 bytes"
                                                      : "in the middle";
    tally.Count("damage", d.lost ? "a byte lost" : "a byte added", bad);
    tally.Count("where", where, bad);
    tally.Count("encoding", EncName(d.form.enc), bad);
    tally.Count("script", ScriptName(d.form.script), bad);
    tally.Count("line ends", EolName(d.form.eol), bad);
    tally.Count("length", QString::number(d.form.length), bad);
    if (bad) {
      const QString text = QStringLiteral("%1, %2 %3: %4")
                               .arg(Describe(d.form), d.lost ? "byte lost at" : "byte added at")
                               .arg(at)
                               .arg(wrong.join("; "));
      const QString kind = QStringLiteral("%1, %2").arg(EncName(d.form.enc), where);
      tally.Count("failed x encoding x where", kind, true);
      if (!examples.contains(kind)) examples.insert(kind, text);
      if (shown++ < 20) ADD_FAILURE() << text.toStdString();
    }
  }
  tally.Print("settings damage sweep, by form:");
  printf("settings damage sweep, the first case of each encoding and place of the damage:\n");
  for (auto it = examples.begin(); it != examples.end(); ++it)
    printf("  %s\n    %s\n", it.key().toUtf8().constData(), it.value().toUtf8().constData());
  printf("settings damage sweep: %zu files, %d told and left alone, %d failed\n", cases.size(), told, failed);
  EXPECT_EQ(failed, 0) << "of " << cases.size();
}
