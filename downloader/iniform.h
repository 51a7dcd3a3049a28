// Where the settings file's own section headers and keys stand in its
// bytes: as 8-bit text (or UTF-8), or as UTF-16 with its ASCII characters
// on even or on odd byte offsets. A whole UTF-16 text keeps them on one
// side (even for little-endian, odd for big-endian, counted after the
// byte-order mark); a byte lost or added moves everything after it to the
// other side up to the next such fault, and text of another form joined to
// a file shows them in two forms.
#pragma once

#include <QByteArray>
#include <QString>

struct OwnLinesFound {
  bool eight = false;  // in 8-bit text
  bool even = false;   // in UTF-16, ASCII on even offsets (little-endian)
  bool odd = false;    // in UTF-16, ASCII on odd offsets (big-endian)
  int Forms() const { return int(eight) + int(even) + int(odd); }
};

// Looks for the program's own section headers ("[uart]") and keys
// followed by an equals sign ("Port=") in every form, wherever they stand
// in a line: a fault may have moved part of a line, or the line end before
// it, into another form. Other text (notes, padding, unknown keys) counts
// for nothing.
OwnLinesFound FindOwnLines(const QByteArray& data);

// What is left of the program's headers and keys at the start of a line
// of UTF-16, where faults moved part of them one byte off (a bracket or
// equals sign lost with it: "[uart" and the rest one byte off, "batch.cur"
// and the rest one byte off), in either byte order. A name as a word in a
// line of notes ("Port is COM3", "Download") is none.
OwnLinesFound FindOwnRemnants(const QByteArray& data);

// Where part of a UTF-16 text of this byte order stands one byte off, as
// it does between a byte lost or added and the next such fault: the byte
// offset of the line that begins with what is left of a header or key of
// the program, that holds one after a part one byte off (its line end
// lost), or whose value the program reads and that holds what no such
// value holds (ASCII of the other side, NUL); -1 when there is none. Line
// ends of the other side alone, in notes, are text of the form (a Malayalam
// letter before 一).
qsizetype MovedTextAt(const QByteArray& data, bool bigEndian);

// Whether a line begins with one of the program's headers or keys, or
// with what a character or two lost, added or changed left of one
// ("[uart", "batcX.current="): a line of notes ("a=b") does not.
bool NearOwnHeaderOrKey(const QString& line);

// A line as it is read: without blanks around it and without NUL or SUB
// padding at its end.
QString IniLineText(const QString& line);

// The bytes from `offset` on as UTF-16 code units (a last odd byte left
// out), unchecked.
QString Utf16Units(const QByteArray& data, bool bigEndian, qsizetype offset = 0);
