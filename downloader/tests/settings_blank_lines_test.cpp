// Blank lines of a settings file across a save, in every form a file may
// come in: 8-bit, UTF-8 with and without its mark, UTF-16 LE and BE with and
// without a mark, each with CR LF, LF or CR line ends. Files with sections
// the program does not write, with its sections missing (the save adds
// them), with changed values, and with blank lines before, between and
// after sections. One rule, read from the saved bytes alone: every blank
// line stays, none comes before a section header the file had, and a section
// the save adds comes after one blank line at most.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QTemporaryDir>

#include "inifile.h"
#include "meminfo.h"
#include "support.h"

using namespace testsupport;

namespace {

enum class Form { Eight, Utf8, Utf8Bom, Utf16Le, Utf16LeBom, Utf16Be, Utf16BeBom };
const char* FormName(Form f) {
  static const char* const names[] = {"8-bit",    "UTF-8",          "UTF-8 with mark",   "UTF-16 LE",
                                      "UTF-16 LE with mark", "UTF-16 BE", "UTF-16 BE with mark"};
  return names[int(f)];
}

// The text (lines joined by "\n") in the form, with the line end.
QByteArray Encode(const QString& text, Form f, const QByteArray& eol) {
  QString t = text;
  t.replace("\n", QString::fromLatin1(eol));
  switch (f) {
    case Form::Eight: return t.toLatin1();
    case Form::Utf8: return t.toUtf8();
    case Form::Utf8Bom: return "\xef\xbb\xbf" + t.toUtf8();
    default: break;
  }
  const bool big = f == Form::Utf16Be || f == Form::Utf16BeBom;
  const bool mark = f == Form::Utf16LeBom || f == Form::Utf16BeBom;
  QByteArray out;
  if (mark) t.prepend(QChar(0xfeff));
  for (QChar c : t) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xff);
    out.append(big ? hi : lo).append(big ? lo : hi);
  }
  return out;
}

// The saved bytes read back as lines, by the file's form alone.
QStringList Lines(const QByteArray& bytes, Form f) {
  QString text;
  switch (f) {
    case Form::Eight: text = QString::fromLatin1(bytes); break;
    case Form::Utf8:
    case Form::Utf8Bom: text = QString::fromUtf8(bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes); break;
    default: {
      const bool big = f == Form::Utf16Be || f == Form::Utf16BeBom;
      QStringDecoder d(big ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
      text = d(bytes);
      if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
    }
  }
  text.replace("\r\n", "\n").replace('\r', '\n');
  QStringList lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

bool IsBlank(const QString& line) { return line.trimmed().isEmpty(); }
bool IsHeader(const QString& line) { return line.trimmed().startsWith('['); }

// Header (lower case) -> blank lines right before it; "" -> blank lines in all.
QMap<QString, int> BlankCounts(const QStringList& lines) {
  QMap<QString, int> counts;
  int run = 0;
  for (const QString& l : lines) {
    if (IsBlank(l)) {
      ++run;
      counts[""]++;
      continue;
    }
    if (IsHeader(l)) counts[l.trimmed().toLower()] = run;
    run = 0;
  }
  return counts;
}

struct Layout {
  const char* name;
  QString text;
};

// Hand-written files: sections of the program and of others, some of the
// program's missing, blank lines (and one of blanks only) in many places,
// a comment with a character beyond ASCII.
const Layout kLayouts[] = {
    {"every section, no blank line",
     "[uart]\nPort=COM3\nBaud=921600\n[main]\nMIN_ADDR=16384\n[options]\nbatch=1\nbatch.current=5\nbatch.limit=500\n"
     "[bin-0]\nChecked=1\nFileName=a.bin\n[bin-1]\nChecked=0\n[bin-2]\n[bin-3]\n[bin-4]\n[bin-5]\n"},
    {"a blank line between sections",
     "; réglages\n\n[uart]\nPort=COM3\n\n[options]\nbatch.current=5\n\n[bin-0]\nChecked=1\nFileName=a.bin\n\n"},
    {"blank lines everywhere, blanks only in one",
     "\n\n[Options]\n\nbatch.current=5\n \n\n[mine]\nk=v\n\n\n[UART]\n\nPort=COM3\n\n\n"},
    {"sections of others between, the program's missing",
     "[mine]\na=1\n[uart]\nPort=COM3\n[yours]\nb=2\n\n[theirs]\nc=3\n"},
    {"only an unknown section", "[mine]\nk=v\n"},
};

struct Change {
  const char* name;
  void (*apply)(TPortSettings&, TOpBatch&, std::vector<TBinRowIni>&);
};
const Change kChanges[] = {
    {"nothing changed", [](TPortSettings&, TOpBatch&, std::vector<TBinRowIni>&) {}},
    {"counter, port and a row changed",
     [](TPortSettings& p, TOpBatch& b, std::vector<TBinRowIni>& rows) {
       b.Counter()->Inc();
       p.SetPort("COM9");
       rows[0].FileName = "b.bin";
       rows[3].Checked = true;
     }},
};

}  // namespace

TEST(SettingsBlankLines, ASaveKeepsEveryBlankLineAndAddsNoneBeforeAHeaderInEveryForm) {
  const QByteArray eols[] = {"\r\n", "\n", "\r"};
  const Form forms[] = {Form::Eight,   Form::Utf8,       Form::Utf8Bom,   Form::Utf16Le,
                        Form::Utf16LeBom, Form::Utf16Be, Form::Utf16BeBom};
  QTemporaryDir dir;
  int cases = 0, failed = 0;
  for (const Layout& layout : kLayouts)
    for (Form form : forms)
      for (const QByteArray& eol : eols)
        for (const Change& change : kChanges) {
          // Mark-less UTF-16 without one of the program's own headers or
          // keys has no form of its own to keep; it is read as 8-bit text.
          if (layout.text.startsWith("[mine]") && (form == Form::Utf16Le || form == Form::Utf16Be)) continue;
          ++cases;
          const QString name = QStringLiteral("%1, %2, %3, %4")
                                   .arg(layout.name, FormName(form),
                                        eol == "\r\n" ? "CR LF" : eol == "\n" ? "LF" : "CR", change.name);
          const QString path = dir.filePath(QStringLiteral("s%1.ini").arg(cases));
          WriteFile(path, Encode(layout.text, form, eol));
          const QStringList before = Lines(ReadFile(path), form);
          QStringList wrong;
          // Two saves in a row, as at a download and at exit.
          for (int save = 1; save <= 2; ++save) {
            TPortSettings port;
            TOperations ops;
            TOpBatch batch;
            QString script;
            std::vector<TBinRowIni> rows(6);
            TIniFile in(path);
            if (!in.ReadError().isEmpty()) {
              wrong << "refused: " + in.ReadError();
              break;
            }
            LoadSettingsFile(in, port, script, ops, batch, rows);
            if (save == 1) change.apply(port, batch, rows);
            TIniFile out(path);
            SaveSettingsFile(out, port, script, ops, batch, rows);
          }
          const QStringList after = Lines(ReadFile(path), form);
          const QMap<QString, int> was = BlankCounts(before), now = BlankCounts(after);
          // An added section comes after the file's own blank lines at its
          // end, and after one more when there are none.
          int trailing = 0;
          while (trailing < before.size() && IsBlank(before[before.size() - 1 - trailing])) ++trailing;
          if (!now.contains("[uart]")) wrong << "no [uart] in the saved file read in its form";
          int added = 0;
          for (auto it = now.begin(); it != now.end(); ++it) {
            if (it.key().isEmpty()) continue;
            if (!was.contains(it.key())) {
              ++added;
              if (*it > std::max(1, trailing)) wrong << QStringLiteral("%1 blank lines before the added %2").arg(*it).arg(it.key());
            } else if (*it != was[it.key()]) {
              wrong << QStringLiteral("%1 blank lines before %2, %3 before the save").arg(*it).arg(it.key()).arg(was[it.key()]);
            }
          }
          for (auto it = was.begin(); it != was.end(); ++it)
            if (!it.key().isEmpty() && !now.contains(it.key())) wrong << "the section " + it.key() + " is gone";
          if (now.value("") < was.value(""))
            wrong << QStringLiteral("%1 blank lines, %2 before the save").arg(now.value("")).arg(was.value(""));
          if (now.value("") > was.value("") + added)
            wrong << QStringLiteral("%1 blank lines, %2 before the save and %3 sections added")
                         .arg(now.value(""))
                         .arg(was.value(""))
                         .arg(added);
          if (!wrong.isEmpty()) {
            ++failed;
            ADD_FAILURE() << name.toStdString() << ": " << wrong.join("; ").toStdString() << "\n  saved:\n    "
                          << after.join("\n    ").toStdString();
          }
        }
  printf("settings blank lines: %d cases, %d failed\n", cases, failed);
}

// The ini layer's own writes, one value at a time as the platform component
// rewrites the file after each: a key added to the first of several
// sections, then one to the last, then a new section.
TEST(SettingsBlankLines, SingleWritesAddNoBlankLineBeforeLaterHeaders) {
  QTemporaryDir dir;
  const Form forms[] = {Form::Utf8, Form::Utf16Le, Form::Utf16BeBom};
  for (Form form : forms)
    for (const QByteArray eol : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
      SCOPED_TRACE(std::string(FormName(form)) + (eol == "\r\n" ? " CR LF" : eol == "\n" ? " LF" : " CR"));
      const QString path = dir.filePath("w.ini");
      const QString text = "[uart]\nPort=COM3\n[main]\nMIN_ADDR=1\n\n[options]\nbatch=1\n";
      WriteFile(path, Encode(text, form, eol));
      {
        TIniFile ini(path);
        ini.WriteString("uart", "Baud", "9600");
      }
      {
        TIniFile ini(path);
        ini.WriteString("options", "batch.current", "2");
      }
      {
        TIniFile ini(path);
        ini.WriteString("main", "MIN_ADDR", "3");
      }
      EXPECT_EQ(Lines(ReadFile(path), form).join('|'), "[uart]|Port=COM3|Baud=9600|[main]|MIN_ADDR=3||[options]|batch=1|batch.current=2");
    }
}
