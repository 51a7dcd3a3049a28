#include "settings_faults.h"

#include <algorithm>
#include <random>
#include <set>

namespace settingsgen {

using namespace settingsforms;

const char* FaultName(FaultKind k) {
  static const char* const names[] = {"2 bytes lost",    "2 bytes added",     "1 lost, 1 added",
                                      "2 bytes changed", "1 lost, 1 changed", "1 added, 1 changed",
                                      "3 bytes lost",    "3 bytes added",     "2 lost, 1 added",
                                      "1 lost, 2 added", "3 bytes changed",   "1 lost, 1 added, 1 changed",
                                      "tr -d '\\r'",     "two forms mixed",   "a pair swapped",
                                      "a pair swapped, 1 lost", "a pair swapped, 1 added"};
  return names[int(k)];
}

const char* SpotName(Spot s) {
  static const char* const names[] = {"anywhere",
                                      "side by side",
                                      "in the first 8 bytes",
                                      "in the last 8 bytes",
                                      "at the batch counter",
                                      "spread over the file"};
  return names[int(s)];
}

const char* ExpectName(Expect e) {
  static const char* const names[] = {"must be read", "may be read or told", "must be told"};
  return names[int(e)];
}

QByteArray ApplyEdits(const QByteArray& bytes, const std::vector<Edit>& edits, std::vector<qsizetype>* origin) {
  QByteArray out;
  if (origin) origin->clear();
  auto put = [&](char b, qsizetype from) {
    out += b;
    if (origin) origin->push_back(from);
  };
  for (qsizetype p = 0; p <= bytes.size(); ++p) {
    for (const Edit& e : edits)
      if (e.kind == Edit::Added && e.at == p) put(e.byte, -1);
    if (p == bytes.size()) break;
    bool lost = false;
    qsizetype from = p;
    char byte = bytes[p];
    for (const Edit& e : edits) {
      if (e.kind == Edit::Swapped && e.at + 1 < bytes.size() && (e.at == p || e.at + 1 == p)) from = e.at == p ? p + 1 : p - 1;
      if (e.at != p) continue;
      if (e.kind == Edit::Lost) lost = true;
      if (e.kind == Edit::Changed) byte = e.byte;
    }
    if (from != p) byte = bytes[from];
    if (!lost) put(byte, from);
  }
  return out;
}

namespace {

// How far the byte at `p` of the undamaged file moved.
qsizetype ShiftAt(const std::vector<Edit>& edits, qsizetype p) {
  qsizetype shift = 0;
  for (const Edit& e : edits) {
    if (e.kind == Edit::Added && e.at <= p) ++shift;
    if (e.kind == Edit::Lost && e.at < p) --shift;
  }
  return shift;
}

bool EditInside(const std::vector<Edit>& edits, qsizetype begin, qsizetype end) {
  for (const Edit& e : edits) {
    if (e.kind == Edit::Added ? e.at > begin && e.at < end : e.at >= begin && e.at < end) return true;
    if (e.kind == Edit::Swapped && e.at + 1 >= begin && e.at + 1 < end) return true;
  }
  return false;
}

// UTF-16 units of the bytes from `from` on, in the byte order of e.
std::vector<char16_t> Units(Enc e, const QByteArray& bytes, qsizetype from) {
  std::vector<char16_t> units;
  for (qsizetype i = from; i + 1 < bytes.size(); i += 2) {
    const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    units.push_back(BigEndian(e) ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
  }
  return units;
}

// Which units are of characters that no text of a settings file holds: a
// half of a surrogate pair alone, NUL, a byte-order mark inside, a
// non-character.
std::vector<bool> OddCharacters(const std::vector<char16_t>& units) {
  std::vector<bool> odd(units.size(), false);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        ++i;
        continue;
      }
      odd[i] = true;
    } else if ((u >= 0xDC00 && u < 0xE000) || u == 0 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF) {
      odd[i] = true;
    }
  }
  return odd;
}

// A byte to put in: one that means something to a reader half the time.
char SomeByte(std::mt19937& random, char other) {
  static const char meaningful[] = {'\0', '\r', '\n', '=', '[', ']', ';', ' ', '\xff', '\xfe', '\xd8', '\xdc', 'A'};
  for (;;) {
    const char b = random() % 2 ? meaningful[random() % sizeof meaningful] : char(random() % 256);
    if (b != other) return b;
  }
}

// The positions of `count` hits in a file of `size` bytes.
std::vector<qsizetype> Positions(const BuiltFile& f, Spot spot, int count, std::mt19937& random) {
  const qsizetype size = f.bytes.size();
  auto in = [&](qsizetype from, qsizetype to) {  // [from, to)
    from = std::clamp<qsizetype>(from, 0, size - 1);
    to = std::clamp<qsizetype>(to, from + 1, size);
    return from + qsizetype(random() % uint64_t(to - from));
  };
  std::vector<qsizetype> at;
  qsizetype lineAt = -1, lineEnd = -1;
  for (const BuiltLine& l : f.lines)
    if (l.key >= 0 && ProgramKeys()[size_t(l.key)].name == "batch.current") {
      lineAt = l.at;
      lineEnd = l.at + l.bytes;
    }
  const qsizetype start = spot == Spot::Adjacent ? in(0, size - count) : 0;
  for (int i = 0; i < count; ++i) {
    switch (spot) {
      case Spot::Anywhere: at.push_back(in(0, size)); break;
      case Spot::Adjacent: at.push_back(std::min(size - 1, start + i)); break;
      case Spot::Start: at.push_back(in(0, 8)); break;
      case Spot::End: at.push_back(in(size - 8, size)); break;
      case Spot::BatchCounter: at.push_back(lineAt < 0 ? in(0, size) : in(lineAt - 8, lineEnd + 8)); break;
      case Spot::Spread: at.push_back(in(size * i / count, size * (i + 1) / count)); break;
    }
  }
  return at;
}

// The kinds of the edits of a fault, in order.
std::vector<Edit::Kind> Kinds(FaultKind k) {
  using E = Edit;
  switch (k) {
    case FaultKind::TwoLost: return {E::Lost, E::Lost};
    case FaultKind::TwoAdded: return {E::Added, E::Added};
    case FaultKind::LostAdded: return {E::Lost, E::Added};
    case FaultKind::TwoChanged: return {E::Changed, E::Changed};
    case FaultKind::LostChanged: return {E::Lost, E::Changed};
    case FaultKind::AddedChanged: return {E::Added, E::Changed};
    case FaultKind::ThreeLost: return {E::Lost, E::Lost, E::Lost};
    case FaultKind::ThreeAdded: return {E::Added, E::Added, E::Added};
    case FaultKind::TwoLostAdded: return {E::Lost, E::Lost, E::Added};
    case FaultKind::LostTwoAdded: return {E::Lost, E::Added, E::Added};
    case FaultKind::ThreeChanged: return {E::Changed, E::Changed, E::Changed};
    case FaultKind::LostAddedChanged: return {E::Lost, E::Added, E::Changed};
    case FaultKind::SwappedPair: return {E::Swapped};
    case FaultKind::SwappedLost: return {E::Swapped, E::Lost};
    case FaultKind::SwappedAdded: return {E::Swapped, E::Added};
    default: return {};
  }
}

QString EditsText(const std::vector<Edit>& edits, const QByteArray& bytes) {
  QStringList parts;
  for (const Edit& e : edits) {
    if (e.kind == Edit::Lost)
      parts << QStringLiteral("byte %1 (0x%2) lost").arg(e.at).arg(uint8_t(bytes[e.at]), 2, 16, QChar('0'));
    else if (e.kind == Edit::Added)
      parts << QStringLiteral("0x%1 added at %2").arg(uint8_t(e.byte), 2, 16, QChar('0')).arg(e.at);
    else if (e.kind == Edit::Swapped)
      parts << QStringLiteral("bytes %1 and %2 swapped").arg(e.at).arg(e.at + 1);
    else
      parts << QStringLiteral("byte %1 changed from 0x%2 to 0x%3")
                   .arg(e.at)
                   .arg(uint8_t(bytes[e.at]), 2, 16, QChar('0'))
                   .arg(uint8_t(e.byte), 2, 16, QChar('0'));
  }
  return parts.join(", ");
}

// The file's lines from `from` on written in form `other`: both parts hold
// some of the program's lines.
Damaged Mixed(const BuiltFile& f, std::mt19937& random) {
  const Enc e = f.plan.enc;
  std::vector<size_t> program;
  for (size_t i = 0; i < f.lines.size(); ++i)
    if (f.lines[i].key >= 0 || f.lines[i].header) program.push_back(i);
  Damaged d;
  d.expect = Expect::Tell;
  if (program.size() < 2) {
    d.bytes = f.bytes;
    d.expect = Expect::Read;
    d.what = "two forms mixed: the file has one line of settings, nothing mixed";
    return d;
  }
  const size_t from = program[1 + random() % (program.size() - 1)];
  // Another byte order or width.
  const Enc others8[] = {Enc::Utf16Le, Enc::Utf16Be};
  const Enc othersLe[] = {Enc::Utf8, Enc::Utf16Be};
  const Enc othersBe[] = {Enc::Utf8, Enc::Utf16Le};
  const Enc other = !IsWide(e) ? others8[random() % 2] : BigEndian(e) ? othersBe[random() % 2] : othersLe[random() % 2];
  const RunChar* r = f.plan.runChar >= 0 ? &RunChars()[size_t(f.plan.runChar)] : nullptr;
  const char* page = r ? r->codePage : nullptr;
  const QString eol = f.plan.eol == 0 ? "\r\n" : f.plan.eol == 1 ? "\n" : "\r";
  d.bytes = f.bytes.left(f.lines[from].at);
  for (size_t i = from; i < f.lines.size(); ++i) {
    d.bytes += EncodeText(other, page, f.lines[i].text);
    if (i + 1 < f.lines.size() || !f.plan.cut) d.bytes += EncodeText(other, page, eol);
  }
  d.what = QStringLiteral("the lines from line %1 on (\"%2\") in %3")
               .arg(from + 1)
               .arg(f.lines[from].text.left(30), EncName(other));
  return d;
}

// Where the program's header or key of a line stands, with the line end
// before it: what tells it as a line of the program.
std::pair<qsizetype, qsizetype> NameSpan(const BuiltFile& f, size_t i) {
  const qsizetype bom = Bom(f.plan.enc).size();
  const qsizetype eolBytes = f.plan.eol == 0 ? 4 : 2;
  const BuiltLine& l = f.lines[i];
  return std::make_pair(i == 0 ? l.at : std::max(bom, l.at - eolBytes), l.at + l.nameBytes);
}

// Whether the program's headers and keys that the faults left whole stand
// in the file's byte order, or moved by one byte into the other.
std::pair<bool, bool> WholeNames(const BuiltFile& f, const std::vector<Edit>& edits) {
  bool even = false, odd = false;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    const BuiltLine& l = f.lines[i];
    const auto [from, to] = NameSpan(f, i);
    if (!l.nameBytes || EditInside(edits, from, to)) continue;
    (ShiftAt(edits, l.at) % 2 ? odd : even) = true;
  }
  return {even, odd};
}

}  // namespace

void OtherFormsAfter(const BuiltFile& f, const std::vector<Edit>& edits, Damaged& d) {
  if (!IsWide(f.plan.enc) || edits.empty()) return;
  const auto [even, odd] = WholeNames(f, edits);
  d.otherOrder = odd && !even;
  d.eightBit = !odd && !even;
}

Expect ExpectAfter(const BuiltFile& f, const std::vector<Edit>& edits, const QByteArray& damaged) {
  const Enc e = f.plan.enc;
  if (edits.empty()) return Expect::Read;
  if (!IsWide(e))
    return damaged.startsWith("\xff\xfe") || damaged.startsWith("\xfe\xff") ? Expect::ReadOrTell : Expect::Read;
  if (damaged.size() % 2) return Expect::Tell;
  const qsizetype bom = Bom(e).size();
  const qsizetype eolBytes = f.plan.eol == 0 ? 4 : 2;
  auto nameSpan = [&](size_t i) { return NameSpan(f, i); };
  const auto [even, odd] = WholeNames(f, edits);
  if (even && odd) return Expect::Tell;
  bool moved = false, mark = false;
  for (const Edit& ed : edits) {
    moved = moved || ed.kind != Edit::Changed;
    mark = mark || ed.at < bom || (ed.kind == Edit::Swapped && ed.at + 1 < bom);
  }
  if (mark) return Expect::ReadOrTell;
  // The characters of the damaged file, unit by unit: whole when its two
  // bytes are those of one character of the file, in their order, or bytes
  // added in their place (a character put in or changed); else broken,
  // unless it reads as one of the characters it took a byte from (a zero
  // lost beside a zero).
  std::vector<qsizetype> origin;
  ApplyEdits(f.bytes, edits, &origin);
  std::vector<qsizetype> place(size_t(f.bytes.size()), -1);
  for (size_t i = 0; i < origin.size(); ++i)
    if (origin[i] >= 0) place[size_t(origin[i])] = qsizetype(i);
  const qsizetype units = (damaged.size() - bom) / 2;
  std::vector<bool> broken(size_t(std::max<qsizetype>(units, 0)), false);
  bool anyBroken = false;
  auto sameAs = [&](qsizetype o, qsizetype d) {
    if (o < bom) return false;
    const qsizetype s = bom + (o - bom) / 2 * 2;
    return s + 1 < f.bytes.size() && f.bytes[s] == damaged[d] && f.bytes[s + 1] == damaged[d + 1];
  };
  for (qsizetype u = 0; u < units; ++u) {
    const qsizetype d = bom + 2 * u, o1 = origin[size_t(d)], o2 = origin[size_t(d + 1)];
    // Each byte added or in its own place in a character (a byte of it lost
    // and one added in its place: another character), from one character.
    const bool whole = (o1 < 0 || (o1 - bom) % 2 == 0) && (o2 < 0 || (o2 - bom) % 2 == 1) &&
                       (o1 < 0 || o2 < 0 || o2 == o1 + 1);
    if (whole || sameAs(o1, d) || sameAs(o2, d)) continue;
    broken[size_t(u)] = anyBroken = true;
  }
  if (!anyBroken) {
    if (moved) return Expect::ReadOrTell;
    // A character of the program's header or key, or of a value it reads,
    // changed into another: it no longer stands whole, and may be told.
    for (size_t i = 0; i < f.lines.size(); ++i) {
      const BuiltLine& l = f.lines[i];
      const bool read = l.key >= 0 && ProgramKeys()[size_t(l.key)].read;
      if (l.nameBytes && EditInside(edits, nameSpan(i).first, read ? l.at + l.bytes + eolBytes : nameSpan(i).second))
        return Expect::ReadOrTell;
    }
    // Bytes changed in place: a character that no text holds where there
    // was none, or another one where there was one (NUL padding turned into
    // half a surrogate pair).
    const std::vector<char16_t> before = Units(e, f.bytes, bom), after = Units(e, damaged, bom);
    const std::vector<bool> was = OddCharacters(before), now = OddCharacters(after);
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] && (!was[i] || after[i] != before[i])) return Expect::ReadOrTell;
    return Expect::Read;
  }
  // A character of the file that reads one byte off: both its bytes are
  // there, moved by an odd number of places.
  auto offAt = [&](qsizetype p) {
    const qsizetype s = bom + (p - bom) / 2 * 2;
    if (s < bom || s + 1 >= f.bytes.size()) return false;
    const qsizetype a = place[size_t(s)], b = place[size_t(s + 1)];
    return a >= 0 && b >= 0 && (a - s) % 2 != 0 && (b - s - 1) % 2 != 0;
  };
  // A header or key of the program, or the line end before it, hit by a
  // fault that left a character of it one byte off: it stands in part in
  // one form and in part in the other, or inside another line. The file
  // holds it, and cannot be read.
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (!f.lines[i].nameBytes) continue;
    const auto [from, to] = nameSpan(i);
    if (!EditInside(edits, from, to)) continue;
    for (qsizetype p = from; p < to; p += 2)
      if (offAt(p)) return Expect::Tell;
  }
  // The rest of the program's lines moved as one into the other byte order:
  // it may be read in that one.
  if (odd) return Expect::ReadOrTell;
  // A value the program reads, or the line end after it, two ASCII
  // characters of which or more read one byte off: read in the file's form
  // it is not the file's value, and the bytes show it.
  const int low = BigEndian(e) ? 1 : 0;
  for (const BuiltLine& l : f.lines) {
    if (l.key < 0 || !ProgramKeys()[size_t(l.key)].read) continue;
    const qsizetype end = std::min(f.bytes.size(), l.at + l.bytes + eolBytes);
    int ascii = 0;
    for (qsizetype p = l.at + l.nameBytes; p + 1 < end; p += 2) {
      const uint8_t c = uint8_t(f.bytes[p + low]), zero = uint8_t(f.bytes[p + 1 - low]);
      if (zero == 0 && c != 0 && c < 0x80 && offAt(p)) ++ascii;
    }
    if (ascii >= 2) return Expect::Tell;
  }
  return Expect::ReadOrTell;
}

Damaged Damage(const BuiltFile& f, const Fault& fault) {
  std::mt19937 random(fault.seed);
  if (fault.kind == FaultKind::MixedForms) return Mixed(f, random);
  std::vector<Edit> edits;
  if (fault.kind == FaultKind::DeleteCr) {
    for (qsizetype i = 0; i < f.bytes.size(); ++i)
      if (f.bytes[i] == '\r') edits.push_back({Edit::Lost, i});
  } else {
    const std::vector<Edit::Kind> kinds = Kinds(fault.kind);
    std::vector<qsizetype> at = Positions(f, fault.spot, int(kinds.size()), random);
    // A byte is lost or changed once; the added ones go before the byte.
    std::set<qsizetype> hit;
    for (size_t i = 0; i < kinds.size(); ++i) {
      qsizetype p = at[i];
      if (kinds[i] == Edit::Swapped) {
        p = std::min(p, f.bytes.size() - 2);
        hit.insert(p);
        hit.insert(p + 1);
      } else if (kinds[i] != Edit::Added) {
        while (hit.count(p)) p = (p + 1) % f.bytes.size();
        hit.insert(p);
      } else if (fault.spot == Spot::End && random() % 2) {
        p = f.bytes.size();  // at the very end
      }
      edits.push_back(
          {kinds[i], p, kinds[i] == Edit::Lost ? char(0) : SomeByte(random, f.bytes[std::min(p, f.bytes.size() - 1)])});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  }
  Damaged d;
  d.bytes = ApplyEdits(f.bytes, edits);
  d.expect = ExpectAfter(f, edits, d.bytes);
  OtherFormsAfter(f, edits, d);
  d.what = fault.kind == FaultKind::DeleteCr ? QStringLiteral("tr -d '\\r': %1 bytes lost").arg(edits.size())
                                             : EditsText(edits, f.bytes);
  return d;
}

Damaged DamageAt(const BuiltFile& f, FaultKind kind, qsizetype first, qsizetype second, char byte) {
  std::vector<Edit> edits;
  const std::vector<Edit::Kind> kinds = Kinds(kind);
  const qsizetype at[] = {first, second, second};
  for (size_t i = 0; i < kinds.size(); ++i)
    edits.push_back({kinds[i], at[std::min<size_t>(i, 2)], kinds[i] == Edit::Added ? byte : char(0)});
  Damaged d;
  d.bytes = ApplyEdits(f.bytes, edits);
  d.expect = ExpectAfter(f, edits, d.bytes);
  OtherFormsAfter(f, edits, d);
  d.what = EditsText(edits, f.bytes);
  return d;
}

}  // namespace settingsgen
