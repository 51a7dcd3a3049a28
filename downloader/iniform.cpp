#include "iniform.h"

#include "settingsnames.h"

namespace {

// NUL (the zero padding of a file that was cut or preallocated) and SUB
// (the end-of-file mark of old editors) may follow the text of a line; they
// are no part of its name or value.
bool IsPadding(QChar c) { return c.unicode() == 0 || c.unicode() == 0x1a; }

// One of the program's own lines: the header of one of its sections, or a
// value line of one of its keys, wherever it stands (a fault may have
// moved the header that comes before it into another form).
bool IsOwnLine(const QString& raw) {
  const QString line = IniLineText(raw);
  if (line.startsWith(';') || line.startsWith('#')) return false;
  if (line.startsWith('[') && line.endsWith(']')) return IsSettingsSection(line.mid(1, line.size() - 2).trimmed());
  const qsizetype eq = line.indexOf('=');
  return eq > 0 && IsSettingsKey(line.left(eq).trimmed());
}

// Whether a text holds one of the program's own lines, at CR LF, LF or CR.
template <typename Text>
bool HoldsOwnLine(const Text& text, QString (*decode)(const Text&)) {
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i > start && IsOwnLine(decode(text.mid(start, i - start)))) return true;
    start = i + 1;
  }
  return false;
}

QString FromLatin1(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
QString AsIs(const QString& text) { return text; }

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

OwnLinesFound FindOwnLines(const QByteArray& data) {
  // Names are ASCII: as 8-bit text only the bytes' own lines match. Read
  // as UTF-16, an ASCII character is its byte and the zero beside it, which
  // the other byte order sees too when it reads from one byte further on
  // (little-endian from byte 0 and big-endian from byte 1 both see those on
  // even offsets). Both readings are looked at: after a character of
  // another script, or where bytes were lost, only one of them may see a
  // line whole.
  OwnLinesFound found;
  found.eight = HoldsOwnLine<QByteArray>(data, FromLatin1);
  found.even =
      HoldsOwnLine<QString>(Utf16Units(data, false, 0), AsIs) || HoldsOwnLine<QString>(Utf16Units(data, true, 1), AsIs);
  found.odd =
      HoldsOwnLine<QString>(Utf16Units(data, true, 0), AsIs) || HoldsOwnLine<QString>(Utf16Units(data, false, 1), AsIs);
  return found;
}
