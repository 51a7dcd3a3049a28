#include "inifile.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "iniform.h"
#include "settingsnames.h"
#include "utils.h"

namespace {

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsComment(const QString& line) {
  return line.startsWith(';') || line.startsWith('#');
}

bool IsSectionLine(const QString& line) { return line.startsWith('[') && line.endsWith(']'); }

// The blanks and padding at the end of a line's bytes when they hold
// padding, which a rewritten line keeps; else nothing.
QByteArray PaddingOf(const QByteArray& raw) {
  qsizetype end = raw.size();
  bool padded = false;
  while (end > 0 && (raw[end - 1] == '\0' || raw[end - 1] == '\x1a' || raw[end - 1] == ' ' || raw[end - 1] == '\t')) {
    padded = padded || raw[end - 1] == '\0' || raw[end - 1] == '\x1a';
    --end;
  }
  return padded ? raw.mid(end) : QByteArray();
}

// A character that no text holds: a control other than the tab (a NUL
// among them), or one of the two noncharacters that a byte order mark read
// the wrong way round and binary bytes give.
bool IsNoText(QChar c) {
  const char16_t u = c.unicode();
  return (u < 0x20 && u != '\t') || u == 0xFFFE || u == 0xFFFF;
}

// How much of a text has the form of a settings file: the lines that are
// section headers or key=value lines of the program, or what faults left of
// them, against the lines that hold a character no text holds; comments,
// blank lines and lines of other text (notes, unknown keys) count for
// neither. Text read in the wrong encoding has few line
// ends and none of these lines: it is one line, or a few, of other
// characters, and bytes that are no text give such characters.
struct Shape {
  int settings = 0;
  int other = 0;
  bool Holds() const { return settings > 0 && settings > other; }
};

Shape ShapeOf(const QString& text) {
  Shape shape;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    const QString line = IniLineText(text.mid(start, i - start));
    start = i + 1;
    if (line.isEmpty() || IsComment(line)) continue;
    if (std::any_of(line.begin(), line.end(), IsNoText))
      ++shape.other;
    else if ((IsSectionLine(line) || line.indexOf('=') > 0) && NearOwnHeaderOrKey(line))
      ++shape.settings;
  }
  return shape;
}

// UTF-8, or Latin-1 for bytes that are not valid UTF-8.
QString DecodeLine(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Reads a settings file whole. False when nothing was read: with an empty
// reason when no file is there, else why the file could not be read. Only a
// regular file is read: opening a FIFO would wait for a writer.
bool ReadWhole(const QString& fileName, QByteArray& data, QString& reason) {
  const QByteArray name = QFile::encodeName(fileName);
  struct stat st;
  if (::stat(name.constData(), &st) != 0) {
    if (errno != ENOENT) reason = QString::fromLocal8Bit(strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = NotARegularFileText(st.st_mode);
    return false;
  }
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = QString::fromLocal8Bit(strerror(errno));
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = QString::fromLocal8Bit(strerror(errno));
      data.clear();
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, n);
  }
  ::close(fd);
  return true;
}

const char kUtf8Bom[] = "\xef\xbb\xbf";
const char kUtf16LeBom[] = "\xff\xfe";
const char kUtf16BeBom[] = "\xfe\xff";

// The text of a UTF-16 file (its BOM removed) as UTF-8; false with the
// reason when it is no whole UTF-16 text.
bool Utf16ToUtf8(const QByteArray& data, bool bigEndian, QByteArray& text, QString& reason) {
  if (data.size() % 2 != 0) {
    reason = QStringLiteral("it is UTF-16 text with an odd number of bytes (its last character is cut)");
    return false;
  }
  const QString decoded = Utf16Units(data, bigEndian);
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const bool pair = decoded[i].isHighSurrogate() && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate();
    if (pair) {
      ++i;
    } else if (decoded[i].isSurrogate()) {
      reason = QStringLiteral("it is UTF-16 text with a broken character at byte %1").arg(2 * i);
      return false;
    }
  }
  text = decoded.toUtf8();
  return true;
}

QString OddBytesText() {
  return QStringLiteral("it is UTF-16 text with an odd number of bytes (a byte of it was lost, or one added)");
}

QString MixedFormsText(const OwnLinesFound& own) {
  if (own.eight)
    return QStringLiteral(
        "its settings lines are partly 8-bit text and partly UTF-16 text (texts of two forms "
        "were joined, or bytes of it were lost or added)");
  return QStringLiteral(
      "it is UTF-16 text with settings lines in both byte orders (bytes of it were lost or added "
      "in more than one place, or line ends deleted, or texts of two forms joined)");
}

QString MovedText(qsizetype at) {
  return QStringLiteral(
             "it is UTF-16 text with part of it one byte off, near byte %1 (bytes of it were lost or added, "
             "or line ends deleted)")
      .arg(at);
}

}  // namespace

// Text that holds none of the program's section headers and keys whole, in
// any form, is 8-bit text, as a file of notes is; a UTF-16 text keeps the
// form its mark gives. But where what is left of one of them begins a line
// of UTF-16 in part one byte off, or a text without a mark has the form of
// a settings file in UTF-16 (more section and key=value lines than lines
// holding characters no text holds, and more than as 8-bit text), faults
// took them from a UTF-16 file: read as 8-bit text it would take the program's lines in
// another form, and as UTF-16 it would lose the values they held.
bool TIniFile::CheckWithoutOwnLines(const QByteArray& data, bool marked) {
  const OwnLinesFound names = FindOwnRemnants(data);
  bool wide = names.even || names.odd;
  if (!marked) {
    const Shape eight = ShapeOf(QString::fromLatin1(data));
    for (const bool bigEndian : {false, true})
      for (const qsizetype offset : {0, 1}) {
        const Shape shape = ShapeOf(Utf16Units(data, bigEndian, offset));
        wide = wide || (shape.Holds() && shape.settings > eight.settings);
      }
  }
  if (!wide) return true;
  readError_ = QStringLiteral(
      "it is UTF-16 text in which none of the program's section headers and keys stands whole (bytes of it "
      "were lost, added or changed)");
  return false;
}

// The file's form is the one in which the program's own section headers
// and keys stand (iniform.h); other lines never decide it. Where they stand
// in two forms, the file lost or gained bytes, or texts of two forms were
// joined: what lies between is read in neither, so the file is not read.
bool TIniFile::Decode(QByteArray& data) {
  bool marked = true;
  if (data.startsWith(kUtf8Bom)) {
    bom_ = kUtf8Bom;
  } else if (data.startsWith(kUtf16LeBom)) {
    bom_ = kUtf16LeBom;
    form_ = Form::Utf16Le;
  } else if (data.startsWith(kUtf16BeBom)) {
    bom_ = kUtf16BeBom;
    form_ = Form::Utf16Be;
  } else {
    marked = false;
  }
  data.remove(0, bom_.size());
  // Without a zero byte no UTF-16 text of the program's names is there.
  if (data.contains('\0')) {
    const OwnLinesFound own = FindOwnLines(data);
    if (own.Forms() == 0 && !CheckWithoutOwnLines(data, marked)) return false;
    // Read as 8-bit text, a file of notes alone that holds zero bytes (UTF-16
    // notes) keeps their bytes.
    keepNoteEnds_ = form_ == Form::Utf8 && bom_.isEmpty() && own.Forms() == 0;
    if (!marked && own.Forms() > 0) {
      if ((own.even || own.odd) && data.size() % 2 != 0) {
        readError_ = OddBytesText();
        return false;
      }
      if (own.Forms() == 1) form_ = own.even ? Form::Utf16Le : own.odd ? Form::Utf16Be : Form::Utf8;
    }
    const bool other = form_ == Form::Utf8      ? own.even || own.odd
                       : form_ == Form::Utf16Le ? own.eight || own.odd
                                                : own.eight || own.even;
    if (own.Forms() > 1 || (own.Forms() == 1 && other)) {
      readError_ = MixedFormsText(own);
      return false;
    }
  }
  if (form_ == Form::Utf8) return true;
  // Text that stands one byte off is read in neither form.
  const qsizetype moved = MovedTextAt(data, form_ == Form::Utf16Be);
  if (moved >= 0 && data.size() % 2 == 0) {
    readError_ = MovedText(moved + bom_.size());
    return false;
  }
  return Utf16ToUtf8(QByteArray(data), form_ == Form::Utf16Be, data, readError_);
}

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {
  QByteArray data;
  if (!ReadWhole(fileName, data, readError_)) return;
  Parse(data);
  // A save writes every setting of the program. Where a UTF-16 file is
  // damaged so that the settings written beside what it holds would not be
  // read again (a part one byte off that a line written after it shows),
  // it is told now: a save must never write what the next start refuses.
  if (!readError_.isEmpty() || form_ == Form::Utf8) return;
  TIniFile saved = *this;
  saved.holding_ = true;
  for (const QString& section : SettingsSections())
    for (const QString& key : SettingsKeysOf(section))
      if (!saved.ValueExists(section, key)) saved.WriteString(section, key, QStringLiteral("0"));
  const QString back = ReadBackError(saved.Text());
  if (back.isEmpty()) return;
  readError_ = QStringLiteral("its settings would not be read again once saved: %1").arg(back);
  preamble_.clear();
  sections_.clear();
}

void TIniFile::Parse(QByteArray data) {
  if (!Decode(data)) return;
  Section* current = nullptr;
  // Where the padding at the end of the file begins: zeros, SUB, blanks and
  // line ends after its last text.
  qsizetype tail = data.size();
  while (tail > 0 && (data[tail - 1] == '\0' || data[tail - 1] == '\x1a' || data[tail - 1] == '\r' ||
                      data[tail - 1] == '\n' || data[tail - 1] == ' ' || data[tail - 1] == '\t'))
    --tail;
  // UTF-16 notes read as 8-bit text (as a save of the program leaves them
  // before its own lines) before that padding: a line the program does not
  // own with two characters of UTF-16 ("\0N\0o\0"), or a UTF-16 CR LF.
  // 8-bit text holds neither, nor what a fault or two make of padding or of
  // a line end; they keep their bytes.
  bool zeroNotes = false;
  for (const char* end : {"\r\0\n\0", "\0\r\0\n"}) {
    const qsizetype at = data.indexOf(QByteArray(end, 4));
    zeroNotes = zeroNotes || (at >= 0 && at + 4 <= tail);
  }
  auto note = [&](const QByteArray& raw, qsizetype at, bool own) {
    if (own || at >= tail) return;
    for (qsizetype i = 0; i + 4 < raw.size() && !zeroNotes; ++i)
      zeroNotes = raw[i] == '\0' && raw[i + 1] != '\0' && raw[i + 2] == '\0' && raw[i + 3] != '\0' && raw[i + 4] == '\0';
  };
  // Lines end with CR LF, LF or CR alone.
  for (qsizetype start = 0; start < data.size();) {
    qsizetype stop = start;
    while (stop < data.size() && data[stop] != '\r' && data[stop] != '\n') ++stop;
    const qsizetype next = stop == data.size()                                       ? stop
                           : data[stop] == '\r' && stop + 1 < data.size() && data[stop + 1] == '\n' ? stop + 2
                                                                                                   : stop + 1;
    const QByteArray rawLine = data.mid(start, stop - start), end = data.mid(stop, next - stop);
    const qsizetype at = start;
    start = next;
    const QString decoded = DecodeLine(rawLine);
    std::vector<Line>& target = current ? current->lines : preamble_;
    if (decoded.trimmed().isEmpty()) {
      // Blank lines stay where they are.
      target.push_back(Line{QString(), QString(), rawLine, true, end});
      note(rawLine, at, false);
      continue;
    }
    const QString line = IniLineText(decoded);
    if (IsSectionLine(line)) {
      sections_.push_back(Section{line.mid(1, line.size() - 2).trimmed(), rawLine, {}, false, end});
      current = &sections_.back();
      note(rawLine, at, OwnSection(*current));
      continue;
    }
    int eq = line.indexOf('=');
    if (IsComment(line) || eq <= 0) {
      target.push_back(Line{QString(), QString(), rawLine, false, end});
    } else {
      target.push_back(Line{line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), rawLine, false, end});
    }
    note(rawLine, at, current && OwnLine(*current, target.back()));
  }
  keepNoteEnds_ = form_ == Form::Utf8 && bom_.isEmpty() && (keepNoteEnds_ || zeroNotes);
  // The program's settings stand in its sections only. In UTF-16 text, one
  // before any section or in one of another name stands where faults took
  // its section's header (bytes of it lost, added or changed): what the
  // file holds of that section would be taken from defaults, the batch
  // counter among them.
  if (form_ == Form::Utf8) return;
  auto stray = [](const std::vector<Line>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const Line& l) { return IsSettingsKey(l.key); });
  };
  bool outside = stray(preamble_);
  for (const Section& s : sections_) outside = outside || (!OwnSection(s) && stray(s.lines));
  if (!outside) return;
  readError_ = QStringLiteral(
      "it is UTF-16 text in which a setting of the program stands outside its section (the section's header "
      "was damaged: bytes of it were lost, added or changed)");
  preamble_.clear();
  sections_.clear();
}

QString TIniFile::ReadBackError(const QByteArray& text) {
  TIniFile probe;
  probe.Parse(text);
  return probe.readError_;
}

bool TIniFile::OwnSection(const Section& s) { return s.added || IsSettingsSection(s.name); }

bool TIniFile::OwnLine(const Section& s, const Line& l) {
  return OwnSection(s) && !l.key.isEmpty() && IsSettingsKey(l.key);
}

const TIniFile::Section* TIniFile::FindSection(const QString& name) const {
  for (const Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::Line* TIniFile::FindLine(const QString& section, const QString& key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Line& l : s->lines)
    if (!l.key.isEmpty() && SameName(l.key, key)) return &l;
  return nullptr;
}

bool TIniFile::SectionExists(const QString& section) const { return FindSection(section); }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  return FindLine(section, key);
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const Line* l = FindLine(section, key);
  return l ? l->value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  const Line* l = FindLine(section, key);
  return l ? ToInteger(l->value).value_or(def) : def;
}

std::optional<int> TIniFile::ToInteger(const QString& value) {
  bool ok = false;
  int result;
  if (value.startsWith('$'))
    result = int(value.mid(1).toUInt(&ok, 16));
  else if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    result = int(value.mid(2).toUInt(&ok, 16));
  else
    result = value.toInt(&ok, 10);
  return ok ? std::optional<int>(result) : std::nullopt;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  const Line* l = FindLine(section, key);
  if (!l || l->value.isEmpty()) return def;
  return l->value[0] != '0';
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  Section* s = const_cast<Section*>(FindSection(section));
  if (!s) {
    sections_.push_back(Section{section, ('[' + section + ']').toUtf8(), {}, true});
    s = &sections_.back();
  }
  Line* found = nullptr;
  for (Line& l : s->lines)
    if (!l.key.isEmpty() && SameName(l.key, key)) {
      found = &l;
      break;
    }
  if (!found) {
    // After the section's last line that is not blank.
    auto at = s->lines.end();
    while (at != s->lines.begin() && (at - 1)->blank) --at;
    s->lines.insert(at, Line{key, value, (key + '=' + value).toUtf8()});
  } else if (found->value != value) {
    found->value = value;
    found->raw = (found->key + '=' + value).toUtf8() + PaddingOf(found->raw);
  }
  if (!holding_) Save();
}

void TIniFile::WriteAll(const std::function<void()>& writes) {
  holding_ = true;
  try {
    writes();
  } catch (...) {
    holding_ = false;
    throw;
  }
  holding_ = false;
  Save();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
  WriteString(section, key, FormatFloat(value));
}

QString TIniFile::FormatFloat(double value) { return QString::number(value, 'g', 15); }

QByteArray TIniFile::Text() const {
  // The file's lines as they stand, blank ones included; a section the
  // program adds comes after an empty line. Lines end with CR LF, as the
  // settings files of the Windows tool always did; where the 8-bit reading
  // is of UTF-16 notes, those notes keep their own line ends, and a last one
  // without a line end gets one before what follows it.
  QByteArray out;
  bool blankLast = true;  // nothing written yet, or an empty line
  bool open = false;      // the last line has no line end yet
  auto put = [&](const QByteArray& line, bool blank, const QByteArray* end = nullptr) {
    if (open) out += "\r\n";
    out += line;
    if (end) out += *end;
    open = end && end->isEmpty();
    if (!end) out += "\r\n";
    blankLast = blank;
  };
  auto putLines = [&](const Section* s, const std::vector<Line>& lines) {
    for (const Line& l : lines)
      put(l.raw, l.blank, keepNoteEnds_ && !(s && OwnLine(*s, l)) ? &l.end : nullptr);
  };
  putLines(nullptr, preamble_);
  for (const Section& s : sections_) {
    if (s.added && !blankLast) put(QByteArray(), true);
    put(s.raw, false, keepNoteEnds_ && !OwnSection(s) ? &s.end : nullptr);
    putLines(&s, s.lines);
  }
  if (form_ == Form::Utf8) return bom_ + out;
  // A UTF-16 file is written back as it was read: the lines are whole UTF-8.
  const QString text = QString::fromUtf8(out);
  QByteArray wide = bom_;
  wide.reserve(bom_.size() + 2 * text.size());
  for (QChar c : text) {
    const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
    wide += form_ == Form::Utf16Be ? high : low;
    wide += form_ == Form::Utf16Be ? low : high;
  }
  return wide;
}

void TIniFile::Save() const {
  // A file that is there but could not be read is not replaced: what it
  // holds would be lost.
  const QString notRegular = NotARegularFile(fileName_);
  QString reason =
      notRegular.isEmpty() && !readError_.isEmpty()
          ? QStringLiteral("it could not be read (%1), and writing it would lose what it holds.").arg(readError_)
          : QString();
  // A line end in the file's encoding: written in place, the file reads as
  // the old settings or the new ones whenever the save is stopped.
  const QByteArray lineEnd = form_ == Form::Utf16Le   ? QByteArray("\n\0", 2)
                             : form_ == Form::Utf16Be ? QByteArray("\0\n", 2)
                                                      : QByteArray("\n");
  // What the next start would refuse is not written: the file stays as it
  // was, and the user is told.
  const QByteArray text = Text();
  if (reason.isEmpty()) {
    const QString back = ReadBackError(text);
    if (!back.isEmpty())
      reason = QStringLiteral("the settings as they would be written could not be read again (%1); the file is kept as it is.")
                   .arg(back);
  }
  if (reason.isEmpty() && SaveBinFile(fileName_, text, reason, lineEnd)) return;
  throw std::runtime_error(
      QStringLiteral("Unable to write settings file \"%1\": %2").arg(fileName_, reason).toStdString());
}

QString TIniFile::EncodeMultiLine(const QString& text) {
  // Backslash escapes for the characters a value line cannot keep: line
  // breaks, tabs, the backslash itself, and blanks at either end (which the
  // reader trims).
  QString out;
  out.reserve(text.size() + 16);
  for (int i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == '\\') out += QLatin1String("\\\\");
    else if (c == '\r') out += QLatin1String("\\r");
    else if (c == '\n') out += QLatin1String("\\n");
    else if (c == '\t') out += QLatin1String("\\t");
    else if (c == ' ' && (i == 0 || i == text.size() - 1)) out += QLatin1String("\\s");
    else out += c;
  }
  return out;
}

QString TIniFile::DecodeMultiLine(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (int i = 0; i < value.size(); ++i) {
    QChar c = value[i];
    if (c != '\\' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    QChar n = value[++i];
    if (n == '\\') out += '\\';
    else if (n == 'r') out += '\r';
    else if (n == 'n') out += '\n';
    else if (n == 't') out += '\t';
    else if (n == 's') out += ' ';
    else { out += c; out += n; }
  }
  return out;
}
