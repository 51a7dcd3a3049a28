// The settings file: a small ini reader and writer that keeps the file as it
// is (order of sections and keys, their letter case, comment, unknown and
// blank lines, each line it does not change byte for byte) and matches
// section and key names without regard to letter case. Lines are read as
// UTF-8, or as Latin-1 when they are not valid UTF-8 (files of older
// tools); a value written back unchanged keeps its bytes, and a rewritten
// line keeps NUL and SUB padding at its end (which is no part of the
// value). A file in UTF-16 (with either byte-order mark, or without one, in
// any language) is read as its text and written back in UTF-16 as it was.
// The form of a file is the one in which the program's own section headers
// and keys stand (iniform.h), whatever else it holds; one that has them in
// two forms (bytes lost or added, texts of two forms joined), UTF-16 with
// an odd number of bytes, a broken character or a header, key or read value
// that stands in part one byte off cannot be read. A file with none of them
// is 8-bit text, unless what is left of them is UTF-16
// (CheckWithoutOwnLines).
// A UTF-8 byte-order mark stays. Every write (or every WriteAll) rewrites
// the file at once, replacing it whole, or in place so that it reads as the
// old text or the new one at every moment.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TIniFile {
public:
  // Reads the file when it exists; CR LF, LF and CR line ends are accepted.
  explicit TIniFile(const QString& fileName);

  const QString& FileName() const { return fileName_; }
  // Why the file, which is there, could not be read (it is a folder, no
  // permission, a read error); empty when it was read or is not there. Such
  // a file is read as empty and never written.
  const QString& ReadError() const { return readError_; }

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // Decimal, or hexadecimal after "$" or "0x"; the default when missing or not a number.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  // The number of a value as ReadInteger reads it: a signed 32-bit decimal,
  // or up to 32 bits of hexadecimal after "$" or "0x"; nothing otherwise.
  static std::optional<int> ToInteger(const QString& value);
  // Missing or empty gives the default; otherwise true unless the value starts with "0".
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Each write updates the value in place (or appends the key or section) and
  // rewrites the file. Throws std::runtime_error when the file cannot be
  // written or could not be read; the file then stays as it was.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);
  void WriteFloat(const QString& section, const QString& key, double value);
  // Makes the writes that `writes` makes, then rewrites the file once: a
  // save that fails leaves the file as it was, never with only some of the
  // values written.
  void WriteAll(const std::function<void()>& writes);

  // The whole file as it would be written.
  QByteArray Text() const;

  // A text of several lines as one value that reads back unchanged.
  static QString EncodeMultiLine(const QString& text);
  static QString DecodeMultiLine(const QString& value);
  // Shortest general floating-point form: 1, 10000, 1.5.
  static QString FormatFloat(double value);

private:
  struct Line {
    QString key;     // empty for a comment or unknown line
    QString value;
    QByteArray raw;  // the line's bytes, as read or last written, without line end
    bool blank = false;  // nothing but blanks
    QByteArray end;  // its line end as read; empty for the last line without one
  };
  struct Section {
    QString name;
    QByteArray raw;  // the section line's bytes
    std::vector<Line> lines;
    bool added = false;  // by the program, not read from the file
    QByteArray end;      // the header's line end as read
  };

  TIniFile() = default;
  // Reads the file's bytes; ReadError() tells why they cannot be read.
  void Parse(QByteArray data);
  // Why these bytes, written as the settings file, would be refused at the
  // next start; empty when they are read.
  static QString ReadBackError(const QByteArray& text);

  // How the file's text is stored.
  enum class Form { Utf8, Utf16Le, Utf16Be };

  // Takes the byte-order mark off the file's bytes and leaves its text as
  // UTF-8 (or as it is, for an 8-bit file); false, with ReadError set, when
  // it is no whole text of its form.
  bool Decode(QByteArray& data);
  // Whether a file that holds zero bytes and none of the program's own
  // section headers and keys whole can be read (as 8-bit text, or in the
  // form of its mark); false, with ReadError set, when what is left of them
  // is UTF-16.
  bool CheckWithoutOwnLines(const QByteArray& data, bool marked);
  // Whether a line is the program's: a header of its sections or one of
  // their keys.
  static bool OwnSection(const Section& s);
  static bool OwnLine(const Section& s, const Line& l);
  const Section* FindSection(const QString& name) const;
  const Line* FindLine(const QString& section, const QString& key) const;
  void Save() const;

  QString fileName_;
  QString readError_;
  bool holding_ = false;  // inside WriteAll: a write does not save
  Form form_ = Form::Utf8;
  // An 8-bit reading of text that is not 8-bit (UTF-16 notes without a
  // mark: a file that holds zero bytes and none of the program's headers and
  // keys, or whose lines the program does not own hold UTF-16 text): those
  // lines keep their line ends as read, whose bytes may be halves of
  // characters.
  bool keepNoteEnds_ = false;
  QByteArray bom_;  // the byte-order mark the file began with, written back
  std::vector<Line> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};
