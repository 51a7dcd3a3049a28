// Faults of two and three bytes anywhere in a built settings file (bytes
// lost, added, changed), `tr -d '\r'` run on it, and two forms mixed in one
// file; and what the file then asks of the program. A settings file's form
// is the one in which the program's own section headers and keys appear:
// where they appear in two byte orders, or the file cannot be whole text of
// its form, it must be told; where the faults leave them whole in the one
// form, it must be read.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "settings_files.h"

namespace settingsgen {

// One byte of the file lost, added before `at`, or changed to `byte`;
// positions are those of the undamaged file.
struct Edit {
  enum Kind { Lost, Added, Changed } kind;
  qsizetype at;
  char byte = 0;
};

enum class FaultKind {
  TwoLost,
  TwoAdded,
  LostAdded,
  TwoChanged,
  LostChanged,
  AddedChanged,
  ThreeLost,
  ThreeAdded,
  TwoLostAdded,
  LostTwoAdded,
  ThreeChanged,
  LostAddedChanged,
  DeleteCr,    // tr -d '\r'
  MixedForms,  // the lines from one on written in another form
};
constexpr int kFaultKinds = 14;
const char* FaultName(FaultKind k);

// Where the bytes are hit.
enum class Spot { Anywhere, Adjacent, Start, End, BatchCounter, Spread };
constexpr int kSpots = 6;
const char* SpotName(Spot s);

struct Fault {
  FaultKind kind;
  Spot spot;
  unsigned seed;
};

// What the program must do with a file.
enum class Expect {
  Read,        // read it, with its values
  ReadOrTell,  // either: its faults leave the program's lines whole in one form, but it is no whole text of it
  Tell,        // tell it and leave it byte for byte
};
const char* ExpectName(Expect e);

struct Damaged {
  QByteArray bytes;
  Expect expect = Expect::Read;
  QString what;  // the faults, for the report
};

QByteArray ApplyEdits(const QByteArray& bytes, const std::vector<Edit>& edits);

// The file with the fault, and what it asks of the program.
Damaged Damage(const BuiltFile& f, const Fault& fault);

// What a file with these edits asks of the program (no edits: Read).
Expect ExpectAfter(const BuiltFile& f, const std::vector<Edit>& edits, const QByteArray& damaged);

}  // namespace settingsgen
