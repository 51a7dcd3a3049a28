// Faults of two and three bytes anywhere in a built settings file (bytes
// lost, added, changed, a pair swapped), `tr -d '\r'` run on it, and two
// forms mixed in one file; and what the file then asks of the program. A settings file's form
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

// One byte of the file lost, added before `at`, changed to `byte`, or
// swapped with the byte after it; positions are those of the undamaged file.
struct Edit {
  enum Kind { Lost, Added, Changed, Swapped } kind;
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
  SwappedPair,  // two bytes side by side trade places
  SwappedLost,  // and one lost
  SwappedAdded,  // and one added
};
constexpr int kFaultKinds = 17;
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
  // The form a reader may take the file in besides its own: UTF-16 of the
  // other byte order where every header and key of the program the faults
  // left whole moved into it; 8-bit text where they left none whole in any
  // form (what is left is a file of notes).
  bool otherOrder = false;
  bool eightBit = false;
};

// The bytes with the edits made; `origin`, when given, gets for each byte
// of the result its place in `bytes` (-1 for a byte added).
QByteArray ApplyEdits(const QByteArray& bytes, const std::vector<Edit>& edits,
                      std::vector<qsizetype>* origin = nullptr);

// The file with the fault, and what it asks of the program.
Damaged Damage(const BuiltFile& f, const Fault& fault);

// The file with the bytes of a fault of `kind` hit at `first` and `second`
// (positions of the undamaged file; a swapped pair is the byte at `first`
// and the next one, an added byte goes before the position and is `byte`).
Damaged DamageAt(const BuiltFile& f, FaultKind kind, qsizetype first, qsizetype second, char byte);

// What a file with these edits asks of the program (no edits: Read).
Expect ExpectAfter(const BuiltFile& f, const std::vector<Edit>& edits, const QByteArray& damaged);

// The forms besides its own in which a UTF-16 file with these edits may be
// read (Damaged::otherOrder and eightBit).
void OtherFormsAfter(const BuiltFile& f, const std::vector<Edit>& edits, Damaged& d);

}  // namespace settingsgen
