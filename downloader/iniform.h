// Where the settings file's own section headers and keys stand in its
// bytes: as 8-bit text (or UTF-8), or as UTF-16 with its ASCII characters
// on even or on odd byte offsets. A whole UTF-16 text keeps them on one
// side (even for little-endian, odd for big-endian, counted after the
// byte-order mark); a byte lost or added moves every line after it to the
// other side, and text of another form joined to a file shows them in two
// forms.
#pragma once

#include <QByteArray>
#include <QString>

struct OwnLinesFound {
  bool eight = false;  // in 8-bit text
  bool even = false;   // in UTF-16, ASCII on even offsets (little-endian)
  bool odd = false;    // in UTF-16, ASCII on odd offsets (big-endian)
  int Forms() const { return int(eight) + int(even) + int(odd); }
};

// Looks for "[section]" and "key=value" lines of the program's own
// sections and keys (settingsnames.h) in every form. Other lines (notes,
// padding, unknown keys) count for nothing.
OwnLinesFound FindOwnLines(const QByteArray& data);

// A line as it is read: without blanks around it and without NUL or SUB
// padding at its end.
QString IniLineText(const QString& line);

// The bytes from `offset` on as UTF-16 code units (a last odd byte left
// out), unchecked.
QString Utf16Units(const QByteArray& data, bool bigEndian, qsizetype offset = 0);
