#include "iniform.h"

#include <algorithm>
#include <vector>

#include "settingsnames.h"

namespace {

// NUL (the zero padding of a file that was cut or preallocated) and SUB
// (the end-of-file mark of old editors) may follow the text of a line; they
// are no part of its name or value.
bool IsPadding(QChar c) { return c.unicode() == 0 || c.unicode() == 0x1a; }

bool IsBlank(QChar c) { return c == ' ' || c == '\t'; }

// A character of a section or key name.
bool IsNameChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_';
}

// A line without blanks and tabs around it and without NUL or SUB padding
// at its end: the units one byte off that read as other blanks (U+3000 is a
// "0", U+2000 a blank) stay.
QString WithoutAsciiBlanks(const QString& line) {
  qsizetype from = 0, to = line.size();
  while (to > 0 && (IsPadding(line[to - 1]) || IsBlank(line[to - 1]))) --to;
  while (from < to && IsBlank(line[from])) ++from;
  return line.mid(from, to - from);
}

// Whether a text holds a header of one of the program's sections ("[uart]",
// blanks allowed inside the brackets) or one of its keys followed by an
// equals sign ("Port=", "Port ="), wherever it stands.
bool HoldsOwnHeaderOrKey(const QString& text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] == '[') {
      qsizetype from = i + 1;
      while (from < n && IsBlank(text[from])) ++from;
      qsizetype to = from;
      while (to < n && IsNameChar(text[to])) ++to;
      qsizetype close = to;
      while (close < n && IsBlank(text[close])) ++close;
      if (close < n && text[close] == ']' && to > from && IsSettingsSection(text.mid(from, to - from))) return true;
    } else if (text[i] == '=') {
      qsizetype to = i;
      while (to > 0 && IsBlank(text[to - 1])) --to;
      qsizetype from = to;
      while (from > 0 && IsNameChar(text[from - 1])) --from;
      if (from < to && IsSettingsKey(text.mid(from, to - from))) return true;
    }
  }
  return false;
}

OwnLinesFound FindIn(const QByteArray& data, bool (*holds)(const QString&)) {
  // Names are ASCII: as 8-bit text only the bytes' own text matches. Read
  // as UTF-16, an ASCII character is its byte and the zero beside it, which
  // the other byte order sees too when it reads from one byte further on
  // (little-endian from byte 0 and big-endian from byte 1 both see those on
  // even offsets). Both readings are looked at: after a character of
  // another script, or where bytes were lost, only one of them may see a
  // name whole.
  OwnLinesFound found;
  found.eight = holds(QString::fromLatin1(data));
  found.even = holds(Utf16Units(data, false, 0)) || holds(Utf16Units(data, true, 1));
  found.odd = holds(Utf16Units(data, true, 0)) || holds(Utf16Units(data, false, 1));
  return found;
}

// An ASCII character read one byte off, as UTF-16 of either byte order
// reads it there: its byte and the zero byte of its neighbour, as one unit.
bool IsMovedAscii(char16_t u) { return (u & 0xFF) == 0 && (u >> 8) >= 0x20 && (u >> 8) < 0x7F; }
// A tab or line end read so.
bool IsMovedControl(char16_t u) {
  return (u & 0xFF) == 0 && ((u >> 8) == '\t' || (u >> 8) == '\r' || (u >> 8) == '\n');
}
// A CR or LF read so: after it, what is left of a header or key of the
// program is one whose line end went one byte off, its equals sign lost or
// not.
bool IsMovedLineEnd(char16_t u) { return (u & 0xFF) == 0 && ((u >> 8) == '\r' || (u >> 8) == '\n'); }
bool IsPrintableAscii(int b) { return b >= 0x20 && b < 0x7F; }
// Two ASCII bytes as one unit: what an ASCII character and the next one
// give where the zero between them was lost.
bool IsAsciiPair(char16_t u) { return IsPrintableAscii(u >> 8) && IsPrintableAscii(u & 0xFF); }

// A unit that text of this byte order holds only one byte off: an ASCII
// character, tab or line end read so, a NUL (padding at the end of a line
// aside), a half of a surrogate pair without its other half, or a
// noncharacter.
bool IsOffUnit(const QString& line, qsizetype i) {
  const char16_t u = line[i].unicode();
  if (u == 0 || u == 0xFFFE || u == 0xFFFF || IsMovedAscii(u) || IsMovedControl(u)) return true;
  if (QChar::isHighSurrogate(u)) return !(i + 1 < line.size() && line[i + 1].isLowSurrogate());
  if (QChar::isLowSurrogate(u)) return !(i > 0 && line[i - 1].isHighSurrogate());
  return false;
}

// Whether a line shows at `i` that part of it stands one byte off: an off
// unit; a unit of two ASCII bytes, or of one and the byte of a tab or line
// end, beside an ASCII character or an off unit (alone, it is as often a
// character of the form: 字 is "W" and "["); a unit with one ASCII byte
// beside an off unit (where a byte was added).
bool OffAt(const QString& line, qsizetype i) {
  if (IsOffUnit(line, i)) return true;
  const char16_t u = line[i].unicode();
  const int high = u >> 8, low = u & 0xFF;
  auto control = [](int b) { return b == '\t' || b == '\r' || b == '\n'; };
  auto off = [&](qsizetype j) { return j >= 0 && j < line.size() && IsOffUnit(line, j); };
  auto ascii = [&](qsizetype j) { return off(j) || (j >= 0 && j < line.size() && line[j].unicode() < 0x80); };
  if (IsAsciiPair(u) || (IsPrintableAscii(high) && control(low)) || (IsPrintableAscii(low) && control(high)))
    return ascii(i - 1) || ascii(i + 1);
  return (IsPrintableAscii(high) || IsPrintableAscii(low)) && (off(i - 1) || off(i + 1));
}

// The first place where a line shows a part one byte off; -1: none.
qsizetype FirstOff(const QString& line) {
  for (qsizetype i = 0; i < line.size(); ++i)
    if (OffAt(line, i)) return i;
  return -1;
}

// A line's text with what was moved read back: a moved ASCII unit as its
// character (one whose other byte is that of a line end or tab too: the
// zero beside it was lost), a unit made of two ASCII bytes (where the zero
// between them was lost) as those two, in the order of the bytes; a NUL
// (where a character's byte was lost) and a tab or line end one byte off
// left out; any other character as U+0001.
QString ReadBack(const QString& line, bool bigEndian) {
  QString text;
  for (QChar c : line) {
    const char16_t u = c.unicode();
    const int high = u >> 8, low = u & 0xFF;
    auto control = [](int b) { return b == 0 || b == '\t' || b == '\r' || b == '\n'; };
    if (u == 0 || (low == 0 && control(high))) continue;
    if (u < 0x80) {
      text += c;
    } else if (IsPrintableAscii(high) && control(low)) {
      text += QChar(high);
    } else if (IsPrintableAscii(low) && control(high)) {
      text += QChar(low);
    } else if (IsAsciiPair(u)) {
      text += QChar(bigEndian ? high : low);
      text += QChar(bigEndian ? low : high);
    } else {
      text += QChar(1);
    }
  }
  return text;
}

// Whether `name` is at most `edits` letters (without regard to case) away
// from the beginning of `text`.
bool NearStart(const QString& name, const QString& text, int edits) {
  const qsizetype m = name.size(), n = std::min(text.size(), m + edits);
  std::vector<int> row(size_t(n) + 1), next(size_t(n) + 1);
  for (qsizetype j = 0; j <= n; ++j) row[size_t(j)] = int(j);
  for (qsizetype i = 1; i <= m; ++i) {
    next[0] = int(i);
    for (qsizetype j = 1; j <= n; ++j) {
      const bool same = name[i - 1].toLower() == text[j - 1].toLower();
      next[size_t(j)] = std::min({row[size_t(j - 1)] + (same ? 0 : 1), row[size_t(j)] + 1, next[size_t(j - 1)] + 1});
    }
    std::swap(row, next);
  }
  return *std::min_element(row.begin(), row.end()) <= edits;
}

// Whether a text holds "NAME=" where NAME is what faults left of one of the
// program's keys: it differs from one by a character (a key of up to five),
// or two, and at least three of its characters stand.
bool HoldsKeyRemnant(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    qsizetype from = i;
    while (from > 0 && IsNameChar(text[from - 1])) --from;
    const QString word = text.mid(from, i - from + 1);
    if (word.size() < 4) continue;
    for (const QString& key : SettingsKeys())
      if (key.size() + 1 >= word.size() - 2 && NearStart(key + '=', word, key.size() < 5 ? 1 : 2) &&
          NearStart(word, key + '=', key.size() < 5 ? 1 : 2))
        return true;
  }
  return false;
}

// Whether a line that shows a part one byte off from `off` on begins with
// what is left of one of the program's headers or keys: read back, it is
// near one with its brackets or equals sign (a name of up to five
// characters may differ by one, a longer one by two: a byte lost or added
// where the line turns to the other side costs a character or adds one),
// and the part one byte off begins inside it or right after it. A name as a
// word in notes is none.
// `inForm`: the line is read in the form in which the file's headers and
// keys stand; else in any reading of a file that holds none of them whole,
// where a part of the line must stand whole too (two of its characters at
// least whole ASCII): text of the other byte order, or 8-bit text, read so
// has none but beside a NUL.
// `inside`: the line is what follows a part one byte off inside a line,
// and the bracket or equals sign must be there.
bool RemnantAtStart(const QString& line, qsizetype off, bool bigEndian, bool inForm, bool inside = false) {
  if (off < 0) return false;
  const QString text = ReadBack(line, bigEndian);
  int whole = 0;
  for (QChar c : line) whole += c.unicode() > 0 && c.unicode() < 0x80;
  if (!inForm && whole < 2) return false;
  auto near = [&](const QString& name) {
    return off <= name.size() + 1 && NearStart(name, text, name.size() <= 5 ? 1 : 2) &&
           (!inside || text.left(name.size() + 2).contains(name.back()));
  };
  for (const QString& section : SettingsSections())
    if (near('[' + section + ']')) return true;
  for (const QString& key : SettingsKeys())
    if (near(key + '=')) return true;
  return false;
}

// Whether part of one of the program's lines, or of a line that holds one
// inside it, reads one byte off. A line that begins with the program's
// header or key whole: the value of a key that holds ASCII text only holds
// a unit no such value holds (an off unit, two ASCII bytes, another
// control than a tab); a file name or script holds a NUL, a tab or line end
// one byte off, or a run of three units that show a part one byte off, two
// of them ASCII characters one byte off, or such two at its end (one alone
// may be a character of the form: 一 is U+4E00, and 第一个 is "," "{" 一
// "*" "N"). Any other line: what is left of a
// header or key begins it. Any line: what is left of a header or key, or a
// whole one, stands where a part one byte off begins (its line end went one
// byte off).
bool MovedInOwnLine(const QString& raw, bool bigEndian) {
  const QString line = WithoutAsciiBlanks(raw);
  if (line.isEmpty()) return false;
  const qsizetype eq = line.indexOf('=');
  const bool comment = line.startsWith(';') || line.startsWith('#');
  const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
  if (!comment && eq > 0 && IsSettingsKey(key)) {
    const QString value = line.mid(eq + 1);
    if (HasAsciiValue(key)) {
      for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t u = value[i].unicode();
        if ((u < 0x20 && u != '\t') || IsOffUnit(value, i) || IsAsciiPair(u)) return true;
      }
    } else if (key.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0 ||
               key.compare(QLatin1String("FileName"), Qt::CaseInsensitive) == 0) {
      // (The captions and the flash bounds are never read.)
      int run = 0, moved = 0;
      for (qsizetype i = 0; i < value.size(); ++i) {
        if (IsOffUnit(value, i) && !IsMovedAscii(value[i].unicode())) return true;
        run = OffAt(value, i) ? run + 1 : 0;
        moved = run ? moved + IsMovedAscii(value[i].unicode()) : 0;
        if (moved >= 2 && (run >= 3 || i + 1 == value.size())) return true;
      }
    } else if (std::any_of(value.begin(), value.end(), [](QChar c) { return IsMovedLineEnd(c.unicode()); })) {
      // A caption or flash bound (never read, but the program's own text):
      // a line end one byte off.
      return true;
    }
    // What follows a part one byte off in the value: a header or key of the
    // program whose line end went one byte off.
    const qsizetype off = FirstOff(value);
    return off >= 0 && (RemnantAtStart(value.mid(off), 0, bigEndian, true, !IsMovedLineEnd(value[off].unicode())) ||
                        HoldsOwnHeaderOrKey(value.mid(off + 1)) || HoldsKeyRemnant(value.mid(off + 1)));
  }
  // A header of the program followed by what its line end became one byte
  // off: a unit that shows a part one byte off, or that holds the byte of a
  // line end.
  const qsizetype close = line.indexOf(']');
  if (!comment && line.startsWith('[') && close > 0 && IsSettingsSection(line.mid(1, close - 1).trimmed())) {
    const QString rest = line.mid(close + 1);
    auto lineEndByte = [](char16_t u) {
      const int high = u >> 8, low = u & 0xFF;
      return high == '\r' || high == '\n' || low == '\r' || low == '\n';
    };
    return FirstOff(rest) >= 0 || std::any_of(rest.begin(), rest.end(), [&](QChar c) { return lineEndByte(c.unicode()); });
  }
  const qsizetype off = FirstOff(line);
  if (!comment && RemnantAtStart(line, off, bigEndian, true)) return true;
  return off >= 0 && (RemnantAtStart(line.mid(off), 0, bigEndian, true, !IsMovedLineEnd(line[off].unicode())) ||
                      HoldsOwnHeaderOrKey(line.mid(off + 1)) || HoldsKeyRemnant(line.mid(off + 1)));
}

// Whether a text holds, at the start of a line, what is left of one of
// the program's headers or keys where a part of the line reads one byte off.
bool HoldsOwnRemnant(const QString& text, bool bigEndian) {
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    const QString line = WithoutAsciiBlanks(text.mid(start, i - start));
    start = i + 1;
    if (!line.isEmpty() && RemnantAtStart(line, FirstOff(line), bigEndian, false)) return true;
  }
  return false;
}

}  // namespace

bool NearOwnHeaderOrKey(const QString& line) {
  for (const QString& section : SettingsSections())
    if (NearStart('[' + section + ']', line, section.size() + 2 <= 5 ? 1 : 2)) return true;
  for (const QString& key : SettingsKeys())
    if (NearStart(key + '=', line, key.size() + 1 <= 5 ? 1 : 2)) return true;
  return false;
}

QString IniLineText(const QString& line) {
  qsizetype end = line.size();
  while (end > 0 && (IsPadding(line[end - 1]) || line[end - 1].isSpace())) --end;
  return line.left(end).trimmed();
}

QString Utf16Units(const QByteArray& data, bool bigEndian, qsizetype offset) {
  QString text(std::max<qsizetype>(0, data.size() - offset) / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const uint8_t first = uint8_t(data[offset + 2 * i]), second = uint8_t(data[offset + 2 * i + 1]);
    text[i] = QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
  }
  return text;
}

OwnLinesFound FindOwnLines(const QByteArray& data) { return FindIn(data, HoldsOwnHeaderOrKey); }

OwnLinesFound FindOwnRemnants(const QByteArray& data) {
  OwnLinesFound found;
  found.even = HoldsOwnRemnant(Utf16Units(data, false, 0), false) || HoldsOwnRemnant(Utf16Units(data, true, 1), true);
  found.odd = HoldsOwnRemnant(Utf16Units(data, true, 0), true) || HoldsOwnRemnant(Utf16Units(data, false, 1), false);
  return found;
}

qsizetype MovedTextAt(const QByteArray& data, bool bigEndian) {
  const QString text = Utf16Units(data, bigEndian);
  qsizetype start = 0, before = 0;
  QString last;  // the line before, as read
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    const QString raw = text.mid(start, i - start), line = WithoutAsciiBlanks(raw);
    if (MovedInOwnLine(raw, bigEndian)) return 2 * start;
    // Two lines, one of which ends or begins one byte off where they meet:
    // a line end of this side was made where the part one byte off begins or
    // ends, inside a header or key ("FileNa" and "me=" one byte off, "Po"
    // one byte off and "rt="), or inside the value of one
    // ("FileName=/home/jos/fw/app" and "0.bin" one byte off).
    const bool ends = !last.isEmpty() && OffAt(last, last.size() - 1);
    if (!line.isEmpty() && !last.isEmpty() && (ends || FirstOff(line) == 0)) {
      const QString joined = last + line;
      const qsizetype eq = last.indexOf('=');
      if (RemnantAtStart(joined, FirstOff(joined), bigEndian, true) ||
          (FirstOff(line) == 0 && eq > 0 && IsSettingsKey(last.left(eq).trimmed()) && line.size() > 1 &&
           OffAt(line, 1)))
        return 2 * before;
    }
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    last = line;
    before = start;
    start = i + 1;
  }
  return -1;
}
