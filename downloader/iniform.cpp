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

// Whether a text holds the name of one of the program's sections or keys
// as a word.
bool HoldsOwnName(const QString& text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    if (!IsNameChar(text[i])) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < n && IsNameChar(text[end])) ++end;
    const QString word = text.mid(i, end - i);
    if (IsSettingsSection(word) || IsSettingsKey(word)) return true;
    i = end;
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
bool IsPrintableAscii(int b) { return b >= 0x20 && b < 0x7F; }

// Whether the two bytes at `at` read as an ASCII character or a line end
// of the other side: the character's byte and a zero on its wrong side.
bool MovedPair(const QByteArray& data, qsizetype at, bool bigEndian) {
  if (at < 0 || at + 1 >= data.size()) return false;
  const int c = uint8_t(bigEndian ? data[at + 1] : data[at]), zero = uint8_t(bigEndian ? data[at] : data[at + 1]);
  return zero == 0 && (c == '\t' || c == '\r' || c == '\n' || IsPrintableAscii(c));
}

// A line's text with what was moved read back: a moved ASCII unit as its
// character, a unit made of two ASCII bytes (where the zero between them
// was lost) as those two, in the order of the bytes; a NUL (where a
// character's byte was lost) left out; any other character as U+0001.
QString ReadBack(const QString& line, bool bigEndian) {
  QString text;
  for (QChar c : line) {
    const char16_t u = c.unicode();
    const int high = u >> 8, low = u & 0xFF;
    if (u == 0) continue;
    if (u < 0x80) {
      text += c;
    } else if (IsMovedAscii(u)) {
      text += QChar(high);
    } else if (IsPrintableAscii(high) && IsPrintableAscii(low)) {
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

// Whether part of one of the program's lines reads one byte off: the value
// of a key that holds ASCII text only holds ASCII of the other side, or a header
// or key begins in the line's form and goes on in the other (what a byte
// lost or added inside it gives).
bool MovedInOwnLine(const QString& raw, bool bigEndian) {
  const QString line = IniLineText(raw);
  if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) return false;
  const qsizetype eq = line.indexOf('=');
  if (eq > 0 && IsSettingsKey(line.left(eq).trimmed())) {
    if (!HasAsciiValue(line.left(eq).trimmed())) return false;
    const QString value = line.mid(eq + 1);
    return std::any_of(value.begin(), value.end(), [](QChar c) { return IsMovedAscii(c.unicode()); });
  }
  // Where the other side begins: an ASCII character read one byte off,
  // after another, after a unit of two ASCII bytes (the zero between them
  // lost) or after a NUL (a character's byte lost). One alone may be a
  // character of the form (U+4E00, U+6700) or two bytes changed in place.
  auto begins = [&](qsizetype i) {
    const char16_t u = line[i].unicode();
    return IsMovedAscii(line[i + 1].unicode()) &&
           (IsMovedAscii(u) || u == 0 || (IsPrintableAscii(u >> 8) && IsPrintableAscii(u & 0xFF)));
  };
  qsizetype moved = 0;
  while (moved + 1 < line.size() && !begins(moved)) ++moved;
  if (moved + 1 >= line.size()) return false;
  // The moved part begins inside the name or right after it. A name of up
  // to five letters may differ by one, a longer one by two: a byte lost or
  // added where the line turns to the other side costs a letter or adds one.
  const QString text = ReadBack(line, bigEndian);
  auto near = [&](const QString& name) {
    return moved <= name.size() + 1 && NearStart(name, text, name.size() <= 5 ? 1 : 2);
  };
  for (const QString& section : SettingsSections())
    if (near('[' + section + ']')) return true;
  for (const QString& key : SettingsKeys())
    if (near(key)) return true;
  return false;
}

}  // namespace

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

OwnLinesFound FindOwnNames(const QByteArray& data) { return FindIn(data, HoldsOwnName); }

qsizetype MovedTextAt(const QByteArray& data, bool bigEndian) {
  // Line ends of the other side, CR or LF with the zero byte on the wrong
  // side of it, beside a character or line end of that side: two of them
  // (text of the form has such bytes only where one of the Malayalam,
  // Sinhala, Gurmukhi or Gujarati letters stands before a character whose
  // other byte is zero, and a byte changed in zero padding gives one).
  qsizetype first = -1;
  for (qsizetype i = 1; i + 1 < data.size(); i += 2) {
    const char c = data[bigEndian ? i + 1 : i];
    if ((c != '\r' && c != '\n') || !MovedPair(data, i, bigEndian)) continue;
    if (!MovedPair(data, i - 2, bigEndian) && !MovedPair(data, i + 2, bigEndian)) continue;
    if (first >= 0) return first;
    first = i;
  }
  const QString text = Utf16Units(data, bigEndian);
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (MovedInOwnLine(text.mid(start, i - start), bigEndian)) return 2 * start;
    start = i + 1;
  }
  return -1;
}
