// The rule every file of the settings generator is held to, from the outside:
// the program (its settings layer, driven as the main window drives it at
// start and at exit) reads the file's values right and saves it in the
// file's own form, or tells it and leaves it byte for byte. Reading right
// includes: the batch counter is never taken from a default while the file
// holds one. Saving in the file's own form includes: every line it did not
// change stays byte for byte, what it adds reads as settings in that form,
// no section or key is there twice, and no blank line is added before a
// section header. What the file holds is known from how it was built and
// read by the test's own reader; the program's save is read back by it too.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "settings_faults.h"
#include "settings_files.h"

namespace settingsgen {

struct Verdict {
  QStringList wrong;  // what broke the rule; empty: it held
  QString kind;       // the first fault's kind, for counting
  QStringList kinds;  // the kind of every fault
  bool told = false;  // the program told the file
  bool otherOrder = false;  // it read the file in the other byte order, where its headers and keys moved
  void Fault(const QString& faultKind, const QString& text) {
    if (kind.isEmpty()) kind = faultKind;
    if (!kinds.contains(faultKind)) kinds << faultKind;
    wrong << text;
  }
  bool held() const { return wrong.isEmpty(); }
};

// Gives the file (as built, or with faults) to the program at `path`,
// reads it, changes the batch counter and a row's file when `change`, saves
// it, and judges what it did against what the file asks. A file read in
// another form than the one its headers and keys stand in is misread.
Verdict Judge(const QString& path, const BuiltFile& built, const Damaged& file, bool change);

}  // namespace settingsgen
