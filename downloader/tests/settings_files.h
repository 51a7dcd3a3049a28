// Settings files built for the settings generator: runs of one character of
// a script in a comment, a folder name, a value or a line of notes; files
// that hold any number of the program's keys, from one to all of them;
// section headers and keys in other letter cases; notes and padding lines;
// every form an editor saves in. What a file holds is known from how it was
// built, line by line, down to the bytes of each line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "settings_forms.h"

namespace settingsgen {

using settingsforms::Enc;

// A character that runs are made of, with the script it belongs to and that
// script's 8-bit code page (none for emoji). Each script has characters whose
// UTF-16 bytes read as 8-bit text hold a line end, an equals sign, a
// semicolon, a blank, a backslash or a zero byte.
struct RunChar {
  const char* script;
  char32_t c;
  const char* codePage;
};
const std::vector<RunChar>& RunChars();
// The scripts, in the order of RunChars().
QStringList Scripts();
// The character's bytes in its code page; empty when it has none there.
QByteArray InCodePage(const RunChar& r, const QString& text);

// One of the program's keys, with a value that differs from what the
// program takes when the key is missing (the keys it never reads aside),
// and both as the program shows them.
struct ProgramKey {
  QString section;   // as the program names it
  QString name;      // as the program writes it
  QString value;     // as written in the file
  QString shown;     // the value as the program shows it once read
  QString absent;    // what it shows when the file lacks the key
  bool read = true;  // false for the keys written for people only
};
// The 45 keys in the main window's order.
const std::vector<ProgramKey>& ProgramKeys();
// The index of a program key (names without regard to case), or -1.
int ProgramKeyIndex(const QString& section, const QString& name);
bool IsProgramSection(const QString& name);
constexpr int kAllKeys = 45;

// Where the run stands.
enum class Place { Comment, Folder, Value, Notes };
constexpr int kPlaces = 4;
const char* PlaceName(Place p);
// Letter case of the program's section headers and keys.
enum class Case { AsWritten, Lower, Upper, Mixed, EachLine };
constexpr int kCases = 5;
const char* CaseName(Case c);
// Around the settings: one blank line between sections as the program writes
// them; none; lines of notes, an unknown key and an unknown section; padding
// (blank lines, lines of blanks, rulers, NUL padding at the end); or both;
// or notes whose UTF-16 bytes hold line ends of the other byte order (a
// Malayalam letter beside characters whose other byte is zero).
enum class Dressing { Program, Dense, Notes, Padding, NotesAndPadding, OtherLineEnds };
constexpr int kDressings = 6;
const char* DressingName(Dressing d);

struct FilePlan {
  int size = kAllKeys;  // program keys held
  int runChar = -1;     // index into RunChars(); -1: no run
  int runLength = 0;
  Place place = Place::Comment;
  int where = 0;  // a comment or notes line: 0 first, 1 inside the first section, 2 last
  Enc enc = Enc::Utf8;
  int eol = 0;       // 0 CR LF, 1 LF, 2 CR
  bool cut = false;  // the last line has no line end
  Case keyCase = Case::AsWritten;
  Dressing dressing = Dressing::Program;
  unsigned seed = 1;
  std::vector<int> keys;  // these program keys, when given, in place of a seeded choice of `size`
};
const char* EolName(int eol);
QString Describe(const FilePlan& s);

// One line of a built file.
struct BuiltLine {
  QString text;
  int key = -1;             // the program key it holds
  bool header = false;      // a section header
  QString section;          // the section it opens, as the program names it
  qsizetype at = 0;         // its first byte in the file
  qsizetype bytes = 0;      // its bytes, line end aside
  qsizetype nameBytes = 0;  // bytes of its header, or of its key and "=": what tells the program's lines
};

struct BuiltFile {
  FilePlan plan;
  QByteArray bytes;
  std::vector<BuiltLine> lines;
  std::vector<int> keys;  // the program keys it holds
  // Whether it can be built: the run's character has a place in the
  // form's code page, and no line lost a character to it.
  bool ok = true;
};

// The file of a plan. A run that does not fit the form's code page gives ok
// false; a Folder or Value run makes the file hold the key it stands in.
BuiltFile Build(const FilePlan& plan);

// The characters of a file of this plan without its run: how long a run is
// once it is as long as the rest of the file.
int TextLength(const FilePlan& plan);

// One line of text in the form (no line end); empty with ok false when a
// character has no place in an 8-bit code page.
QByteArray EncodeText(Enc e, const char* codePage, const QString& text, bool* ok = nullptr);

}  // namespace settingsgen
