// The settings generator: settings files with runs of one character of every
// script at every length from one character to as long as the rest of the
// file and far beyond it; files of every size from one of the program's keys
// to the program's whole file, with headers and keys in other letter cases,
// notes and padding; in 8-bit text, UTF-8 and UTF-16 of both byte orders,
// with and without a byte-order mark, notes among them whose UTF-16 bytes
// hold line ends of the other byte order; and those files with two and three
// bytes lost, added, changed or swapped anywhere, and at every place of the
// batch counter's line, a row's file line and each header and key, with
// `tr -d '\r'` run on them, or two forms mixed. One rule over all of them (settings_rule.h): the values
// are read right and the file is saved in its own form, or the file is told
// and left byte for byte; the batch counter is never taken from a default
// while the file holds one.
//
// CI runs a seeded sample of each sweep, and the files that are known to
// have been misread; with FLASHGATE_SWEEP=full (sweep.sh) each runs whole,
// FLASHGATE_SWEEP_SHARD=I/N taking every N-th case from the I-th.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "settings_faults.h"
#include "settings_files.h"
#include "settings_rule.h"

using namespace settingsgen;
using settingsforms::Enc;
using settingsforms::EncName;
using settingsforms::FullSweep;
using settingsforms::Tally;

namespace {

// Faults put at given places of a line.
struct Placed {
  FaultKind kind;
  qsizetype first, second;
  int line;
};

struct GenCase {
  FilePlan plan;
  std::optional<Fault> fault;
  bool change = false;  // the session changes the batch counter and a row's file before it saves
  std::optional<Placed> placed;
};

const Enc kForms[] = {Enc::Eight,      Enc::Utf8,    Enc::Utf8Bom, Enc::Utf16LeBom,
                      Enc::Utf16BeBom, Enc::Utf16Le, Enc::Utf16Be};

// Whether the character can be written in the form.
bool Fits(int runChar, Enc e) {
  if (e != Enc::Eight) return true;
  const RunChar& r = RunChars()[size_t(runChar)];
  return !InCodePage(r, QString::fromUcs4(&r.c, 1)).isEmpty();
}

// A character for the form, the `n`-th that fits it.
int CharFor(Enc e, unsigned n) {
  const int count = int(RunChars().size());
  for (int i = 0; i < count; ++i) {
    const int c = int((n + unsigned(i)) % unsigned(count));
    if (Fits(c, e)) return c;
  }
  return -1;
}

// Lines of a file of this plan without its run.
int LineCount(const FilePlan& s) {
  FilePlan plain = s;
  plain.runChar = -1;
  return int(Build(plain).lines.size());
}

QString LengthRange(int n) {
  static const int edges[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
  for (size_t i = 0; i + 1 < std::size(edges); ++i)
    if (n < edges[i + 1])
      return edges[i] + 1 == edges[i + 1] ? QStringLiteral("%1").arg(edges[i], 5)
                                          : QStringLiteral("%1 to %2").arg(edges[i], 5).arg(edges[i + 1] - 1, 5);
  return QStringLiteral("%1 and more").arg(5000, 5);
}

QString SizeRange(int keys) {
  if (keys == 1) return "1 key";
  if (keys <= 3) return "2 to 3 keys";
  if (keys <= 7) return "4 to 7 keys";
  if (keys <= 15) return "8 to 15 keys";
  if (keys <= 31) return "16 to 31 keys";
  if (keys < kAllKeys) return "32 to 44 keys";
  return "45 keys (the program's whole file)";
}

unsigned Seed(std::initializer_list<int> parts) {
  unsigned h = 2166136261u;
  for (int p : parts) h = (h ^ unsigned(p)) * 16777619u;
  return h;
}

// A sweep: how many cases it has, and the case of each index (built when it
// runs, so that a sample does not build the whole sweep).
struct Sweep {
  size_t count = 0;
  std::function<GenCase(size_t)> at;
};

// Runs of every character of every script, in every form, in files of seven
// sizes, at every length from 1 to as long as the rest of the file, then to
// eight times that; the place, line ends, letter case and dressing take
// turns with the length.
Sweep RunCases() {
  struct Group {
    int ci, si;
    Enc e;
    int whole;
    size_t first;  // the index of its first case
  };
  static const int sizes[] = {1, 2, 3, 6, 12, 24, kAllKeys};
  static const int longer[] = {3, 4, 6, 10, 16};  // halves of the whole
  auto groups = std::make_shared<std::vector<Group>>();
  size_t count = 0;
  for (int ci = 0; ci < int(RunChars().size()); ++ci)
    for (Enc e : kForms) {
      if (!Fits(ci, e)) continue;
      for (int si = 0; si < int(std::size(sizes)); ++si) {
        FilePlan base;
        base.size = sizes[si];
        base.runChar = ci;
        base.seed = Seed({ci, int(e), si});
        const int whole = TextLength(base);
        groups->push_back({ci, si, e, whole, count});
        count += size_t(whole) + std::size(longer);
      }
    }
  return {count, [groups](size_t index) {
            auto g = std::upper_bound(groups->begin(), groups->end(), index,
                                      [](size_t i, const Group& gr) { return i < gr.first; }) -
                     1;
            const size_t k = index - g->first;
            const int n = k < size_t(g->whole) ? int(k) + 1 : g->whole * longer[k - size_t(g->whole)] / 2;
            const int ci = g->ci, si = g->si;
            GenCase c;
            c.plan.size = sizes[si];
            c.plan.runChar = ci;
            c.plan.enc = g->e;
            c.plan.seed = Seed({ci, int(g->e), si});
            c.plan.runLength = n;
            c.plan.place = Place((n + ci + si) % kPlaces);
            c.plan.where = (n / 4 + ci) % 3;
            c.plan.eol = (n / 2 + ci + si) % 3;
            c.plan.keyCase = Case((n / 8 + ci) % kCases);
            c.plan.dressing = Dressing((n / 16 + si + ci) % kDressings);
            c.plan.cut = (n * 7 + ci) % 5 == 0;
            c.change = (n + ci) % 2 == 1;
            return c;
          }};
}

// Every size from one key to all 45, in every form, line end, letter case
// and dressing; a run around as many characters as the file has lines.
Sweep SizeCases() {
  const size_t forms = std::size(kForms);
  return {size_t(kAllKeys) * forms * 3 * kCases * kDressings, [forms](size_t index) {
            const unsigned turn = unsigned(index);
            const int d = int(index % kDressings), kc = int(index / kDressings % kCases);
            const int eol = int(index / kDressings / kCases % 3);
            const Enc e = kForms[index / kDressings / kCases / 3 % forms];
            const int size = int(index / kDressings / kCases / 3 / forms) + 1;
            GenCase c;
            c.plan.size = size;
            c.plan.enc = e;
            c.plan.eol = eol;
            c.plan.keyCase = Case(kc);
            c.plan.dressing = Dressing(d);
            c.plan.seed = Seed({size, int(e), eol, kc, d});
            c.plan.place = Place(turn % kPlaces);
            c.plan.where = int(turn / 4 % 3);
            c.plan.cut = turn % 6 == 5;
            c.change = turn % 2;
            const int lines = LineCount(c.plan);
            const int lengths[] = {0, lines - 1, lines, lines + 1, 2 * lines};
            c.plan.runLength = std::max(0, lengths[turn % 5]);
            c.plan.runChar = c.plan.runLength ? CharFor(e, turn * 5) : -1;
            return c;
          }};
}

// Files of four sizes in every form and line end, plain and dressed, with
// every kind of fault at every kind of spot, twice.
Sweep FaultCases() {
  // Per file: the kinds of bytes hit at each spot, twice; tr -d '\r' once;
  // two forms mixed twice.
  std::vector<Fault> faults;
  for (int k = 0; k < kFaultKinds; ++k) {
    const FaultKind kind = FaultKind(k);
    const bool whole = kind == FaultKind::DeleteCr || kind == FaultKind::MixedForms;
    for (int spot = 0; spot < (whole ? 1 : kSpots); ++spot)
      for (int draw = 0; draw < (kind == FaultKind::DeleteCr ? 1 : 2); ++draw)
        faults.push_back({kind, Spot(spot), unsigned(draw)});
  }
  static const int sizes[] = {1, 3, 12, kAllKeys};
  const size_t files = std::size(kForms) * 3 * std::size(sizes) * 2;
  return {files * faults.size(), [faults](size_t index) {
            const size_t file = index / faults.size();
            Fault fault = faults[index % faults.size()];
            const unsigned turn = unsigned(file);
            const int variant = int(file % 2), size = sizes[file / 2 % std::size(sizes)];
            const int eol = int(file / 2 / std::size(sizes) % 3);
            const Enc e = kForms[file / 2 / std::size(sizes) / 3];
            GenCase c;
            c.plan.size = size;
            c.plan.enc = e;
            c.plan.eol = eol;
            c.plan.seed = Seed({int(e), eol, size, variant});
            c.plan.runChar = CharFor(e, turn * 5);
            c.plan.place = Place(turn % kPlaces);
            c.plan.where = int(turn % 3);
            if (variant == 1) {
              c.plan.dressing = Dressing::NotesAndPadding;
              c.plan.keyCase = Case::EachLine;
              c.plan.runLength = 200;
            } else {
              c.plan.runLength = LineCount(c.plan);
            }
            c.change = fault.seed == 1;
            fault.seed = Seed({int(c.plan.seed), int(index % 1000003)});
            c.fault = fault;
            return c;
          }};
}

// Two and three byte faults at every place of one line: the batch counter's,
// a row's file's, and in the program's whole file each header and key (with
// the line end before it); bytes lost, added, one of each either way round,
// a pair swapped, a pair swapped and one lost or added within eight bytes of
// it. Files of the counter alone, of three keys and the whole file, in UTF-16
// of both byte orders with and without a mark (each header and key in the
// whole little-endian file without one); the whole sweep takes every place,
// the CI sample a few of them.
struct LineTarget {
  Enc e;
  int size;      // keys of the file: 1, 3 or all
  int line;      // index into the built file's lines
  bool nameOnly;  // the header or key with the line end before it; else the whole line with both line ends
};
constexpr qsizetype kNear = 17;
FilePlan LinePlan(Enc e, int size) {
  FilePlan s;
  s.enc = e;
  s.size = size;
  if (size == 1) s.keys = {ProgramKeyIndex("options", "batch.current")};
  if (size == 3)
    s.keys = {ProgramKeyIndex("uart", "Port"), ProgramKeyIndex("options", "batch.current"),
              ProgramKeyIndex("bin-0", "FileName")};
  s.seed = Seed({int(e), size});
  return s;
}
// The bytes a target's faults hit: [from, to).
std::pair<qsizetype, qsizetype> TargetSpan(const BuiltFile& f, const LineTarget& t) {
  const BuiltLine& l = f.lines[size_t(t.line)];
  const qsizetype eol = f.plan.eol == 0 ? 4 : 2;
  const qsizetype from = t.line == 0 ? l.at : l.at - eol;
  const qsizetype to = t.nameOnly ? l.at + l.nameBytes + 2 : std::min(f.bytes.size(), l.at + l.bytes + eol);
  return {from, to};
}
Sweep LineCases() {
  struct Group {
    LineTarget t;
    qsizetype from, n;  // the span
    size_t first;       // index of its first case
    size_t count;
  };
  auto groups = std::make_shared<std::vector<Group>>();
  size_t count = 0;
  const Enc forms[] = {Enc::Utf16Le, Enc::Utf16Be, Enc::Utf16LeBom, Enc::Utf16BeBom};
  const int counter = ProgramKeyIndex("options", "batch.current"), file = ProgramKeyIndex("bin-0", "FileName");
  for (Enc e : forms)
    for (int size : {1, 3, kAllKeys}) {
      const BuiltFile f = Build(LinePlan(e, size));
      for (int i = 0; i < int(f.lines.size()); ++i) {
        const BuiltLine& l = f.lines[size_t(i)];
        const bool whole = l.key == counter || l.key == file;
        // Each header and key of the whole file, in the forms without a mark.
        const bool name = size == kAllKeys && l.nameBytes && !whole && e == Enc::Utf16Le;
        if (!whole && !name) continue;
        Group g{{e, size, i, !whole}, 0, 0, count, 0};
        const auto [from, to] = TargetSpan(f, g.t);
        g.from = from;
        g.n = to - from;
        // Per kind: pairs of places (the second at or after the first, both
        // ways round for one lost and one added), or one place.
        const size_t n = size_t(g.n), pairs = n * (n + 1) / 2;
        g.count = pairs /*lost*/ + pairs /*added*/ + n * n /*lost, added*/ + n /*swapped*/ + 2 * n * kNear /*swapped and one*/;
        count += g.count;
        groups->push_back(g);
      }
    }
  return {count, [groups](size_t index) {
            const Group& g = *(std::upper_bound(groups->begin(), groups->end(), index,
                                                [](size_t i, const Group& gr) { return i < gr.first; }) -
                               1);
            size_t k = index - g.first;
            const size_t n = size_t(g.n), pairs = n * (n + 1) / 2;
            auto pairAt = [&](size_t k) {  // the k-th pair with first <= second
              size_t a = 0;
              while (k >= n - a) {
                k -= n - a;
                ++a;
              }
              return std::make_pair(qsizetype(a), qsizetype(a + k));
            };
            FaultKind kind;
            qsizetype first = 0, second = 0;
            if (k < pairs) {
              kind = FaultKind::TwoLost;
              std::tie(first, second) = pairAt(k);
            } else if ((k -= pairs) < pairs) {
              kind = FaultKind::TwoAdded;
              std::tie(first, second) = pairAt(k);
            } else if ((k -= pairs) < n * n) {
              kind = FaultKind::LostAdded;
              first = qsizetype(k / n);
              second = qsizetype(k % n);
            } else if ((k -= n * n) < n) {
              kind = FaultKind::SwappedPair;
              first = qsizetype(k);
            } else {
              // The third byte within eight of the pair, either side.
              k -= n;
              kind = k < n * kNear ? FaultKind::SwappedLost : FaultKind::SwappedAdded;
              k %= n * kNear;
              first = qsizetype(k / kNear);
              second = first - kNear / 2 + qsizetype(k % kNear);
            }
            GenCase c;
            c.plan = LinePlan(g.t.e, g.t.size);
            c.placed = Placed{kind, g.from + first, g.from + second, g.t.line};
            c.change = (first + second) % 2 == 1;
            return c;
          }};
}

// Faults inside one line that were read silently: two bytes lost inside the
// batch counter's key (the counter was taken as 0), or one lost and one
// added; the key split with one character on a side; two bytes lost around
// a row's file path or one lost and one added (read as other characters);
// two bytes added inside the script's value; a key after a line end one byte
// off. And one whose save the next start refused.
std::vector<GenCase> KnownLines() {
  struct Known {
    Enc e;
    int size;
    const char *section, *key;
    FaultKind kind;
    qsizetype first, second;
  };
  const Known known[] = {
      {Enc::Utf16Le, 1, "options", "batch.current", FaultKind::TwoLost, 29, 32},
      {Enc::Utf16LeBom, 1, "options", "batch.current", FaultKind::LostAdded, 34, 32},
      {Enc::Utf16LeBom, 3, "options", "batch.current", FaultKind::TwoLost, 94, 98},
      {Enc::Utf16Le, 1, "options", "batch.current", FaultKind::TwoLost, 45, 48},
      {Enc::Utf16Le, kAllKeys, "bin-0", "FileName", FaultKind::TwoLost, 780, 815},
      {Enc::Utf16BeBom, kAllKeys, "bin-0", "FileName", FaultKind::LostAdded, 797, 769},
      {Enc::Utf16Le, kAllKeys, "options", "script", FaultKind::TwoAdded, 285, 288},
      // A line end before a key lost with its equals sign: "Checked" one byte
      // off after the caption before it (read as unchecked).
      {Enc::Utf16Le, kAllKeys, "bin-0", "Checked", FaultKind::TwoLost, 728, 746},
      // Read, and saved as a file that the next start refused.
      {Enc::Utf16Be, 1, "options", "batch.current", FaultKind::TwoLost, 50, 52},
  };
  std::vector<GenCase> cases;
  for (const Known& k : known) {
    const FilePlan plan = LinePlan(k.e, k.size);
    const BuiltFile f = Build(plan);
    int line = 0;
    while (f.lines[size_t(line)].key != ProgramKeyIndex(k.section, k.key)) ++line;
    cases.push_back({plan, std::nullopt, false, Placed{k.kind, k.first, k.second, line}});
  }
  return cases;
}

// A file that was misread: one key, a small file, the program's own file.
FilePlan Known(std::vector<int> keys, int runChar, int length, Place place) {
  FilePlan s;
  s.keys = keys;
  s.size = keys.empty() ? kAllKeys : int(keys.size());
  s.runChar = runChar;
  s.runLength = length;
  s.place = place;
  s.where = 2;
  s.enc = Enc::Utf16Le;
  return s;
}
int Emoji(char32_t c) {
  for (size_t i = 0; i < RunChars().size(); ++i)
    if (RunChars()[i].c == c) return int(i);
  return -1;
}
const int kPort = ProgramKeyIndex("uart", "Port");
const int kCounter = ProgramKeyIndex("options", "batch.current");
const int kFile = ProgramKeyIndex("bin-0", "FileName");

// Files that were misread: a mark-less UTF-16 file with a run of emoji in a
// comment or a folder name (five in a one-key file, three or four, twelve in
// a small file, 57 in the program's own file).
std::vector<GenCase> KnownRuns() {
  return {{Known({kPort}, Emoji(U'😍'), 5, Place::Comment), std::nullopt, false},
          {Known({kPort}, Emoji(U'😊'), 4, Place::Comment), std::nullopt, false},
          {Known({kPort, kCounter, kFile}, Emoji(U'🐊'), 12, Place::Folder), std::nullopt, false},
          {Known({}, Emoji(U'🔍'), 57, Place::Comment), std::nullopt, true}};
}
// The program's own file in UTF-16 with `tr -d '\r'` run on it, two bytes
// lost, or one lost and one added; a small file in UTF-16 big-endian with
// `tr -d '\r'` run on it.
std::vector<GenCase> KnownFaults() {
  const FilePlan whole = Known({}, Emoji(U'🐍'), 3, Place::Comment);
  FilePlan plain = whole;
  plain.runChar = -1;
  plain.runLength = 0;
  FilePlan marked = whole;
  marked.enc = Enc::Utf16BeBom;
  FilePlan small = Known({kPort, kCounter, kFile}, Emoji(U'🐍'), 3, Place::Comment);
  small.enc = Enc::Utf16Be;
  return {{plain, Fault{FaultKind::DeleteCr, Spot::Anywhere, 1}, false},
          {small, Fault{FaultKind::DeleteCr, Spot::Anywhere, 1}, false},
          {marked, Fault{FaultKind::TwoLost, Spot::Spread, 2}, false},
          {whole, Fault{FaultKind::LostAdded, Spot::Spread, 3}, false}};
}

// The cases of this run: all of them, or this shard of them, with
// FLASHGATE_SWEEP=full; else `known` and a seeded sample of `sample`.
std::vector<GenCase> ThisRun(const Sweep& sweep, const std::vector<GenCase>& known, size_t sample) {
  std::vector<GenCase> cases;
  if (!FullSweep()) {
    cases = known;
    std::mt19937_64 random(70);
    for (size_t i = 0; i < sample; ++i) cases.push_back(sweep.at(random() % sweep.count));
    return cases;
  }
  // FLASHGATE_SWEEP_ONLY=TEXT: the cases whose description holds TEXT (to run one again).
  const QString only = qEnvironmentVariable("FLASHGATE_SWEEP_ONLY");
  if (!only.isEmpty()) {
    for (size_t k = 0; k < sweep.count; ++k) {
      const GenCase c = sweep.at(k);
      if (Describe(c.plan).contains(only)) cases.push_back(c);
    }
    return cases;
  }
  const QString shard = qEnvironmentVariable("FLASHGATE_SWEEP_SHARD");
  const size_t i = shard.isEmpty() ? 0 : shard.section('/', 0, 0).toUInt();
  const size_t n = shard.isEmpty() ? 1 : std::max(1u, shard.section('/', 1, 1).toUInt());
  for (size_t k = i; k < sweep.count; k += n) cases.push_back(sweep.at(k));
  return cases;
}

// Runs the cases, counts them by `dimensions` and prints the tables.
void RunSweep(const char* title, const std::vector<GenCase>& cases,
              const std::function<void(const GenCase&, const Damaged&, Tally&, bool bad)>& count) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  Tally tally;
  QMap<QString, QString> examples;
  int failed = 0, told = 0, shown = 0, kept = 0;
  size_t ran = 0;
  for (const GenCase& c : cases) {
    const BuiltFile f = Build(c.plan);
    ASSERT_TRUE(f.ok) << "the generator cannot write " << Describe(c.plan).toStdString();
    Damaged d{f.bytes, Expect::Read, {}};
    if (c.fault) d = Damage(f, *c.fault);
    if (c.placed) {
      // A byte added is one that means something to a reader, in turn.
      static const char bytes[] = {'\0', 'A', '=', '\r', '\n', '\xd8', ' '};
      const Placed& p = *c.placed;
      const char byte = bytes[size_t(p.first * 3 + p.second) % std::size(bytes)];
      const qsizetype second = p.kind == FaultKind::SwappedLost && (p.second == p.first || p.second == p.first + 1)
                                   ? -1
                                   : p.second;
      if (p.kind == FaultKind::SwappedPair || p.kind == FaultKind::SwappedLost || p.kind == FaultKind::SwappedAdded)
        if (p.first + 1 >= f.bytes.size() || second < 0 || second > f.bytes.size()) continue;  // no such fault
      if (p.kind == FaultKind::TwoLost && p.first == p.second) continue;
      d = DamageAt(f, p.kind, p.first, second, byte);
      d.what = QStringLiteral("%1 in line %2 \"%3\": %4")
                   .arg(FaultName(p.kind))
                   .arg(p.line + 1)
                   .arg(f.lines[size_t(p.line)].text.left(30), d.what);
    }
    const Verdict v = Judge(path, f, d, c.change);
    ++ran;
    if (qEnvironmentVariableIsSet("FLASHGATE_SWEEP_KEEP")) {
      // The file given and the file saved, beside each other.
      const QString keep = qEnvironmentVariable("FLASHGATE_SWEEP_KEEP");
      QFile::copy(path, QStringLiteral("%1/%2.saved").arg(keep).arg(kept));
      QFile given(QStringLiteral("%1/%2.given").arg(keep).arg(kept++));
      given.open(QIODevice::WriteOnly);
      given.write(d.bytes);
    }
    const bool bad = !v.held();
    failed += bad;
    told += v.told;
    const QString outcome = bad          ? v.kind
                            : v.told     ? QStringLiteral("told and left alone")
                            : v.otherOrder ? QStringLiteral("read and saved in the other byte order")
                                         : QStringLiteral("read and saved");
    tally.Count("outcome", outcome, bad);
    tally.Count("form", EncName(c.plan.enc), bad);
    if (bad) tally.Count("first fault x form", v.kind + ", " + EncName(c.plan.enc), true);
    for (const QString& kind : v.kinds) tally.Count("every fault", kind, true);
    count(c, d, tally, bad);
    if (!bad) continue;
    const QString keptAs =
        qEnvironmentVariableIsSet("FLASHGATE_SWEEP_KEEP") ? QStringLiteral(" [kept as %1]").arg(kept - 1) : QString();
    const QString text = keptAs + Describe(c.plan) +
                         (c.fault || c.placed ? "; " + d.what + " (" + ExpectName(d.expect) + ")" : QString()) +
                         (c.change ? "; values changed" : "") + ": " + v.wrong.join("; ");
    for (const QString& k : v.kinds) {
      const QString kind = k + " | " + EncName(c.plan.enc);
      if (!examples.contains(kind)) examples.insert(kind, text);
    }
    if (shown++ < 12) ADD_FAILURE() << text.toStdString();
    // The whole sweep lists every failure, for a script to sort.
    if (FullSweep()) printf("FAILED\t%s\t%s\n", v.kind.toUtf8().constData(), text.toUtf8().constData());
  }
  tally.Print(QStringLiteral("%1, by kind:").arg(title).toUtf8().constData());
  if (FullSweep()) tally.PrintLines(title);
  printf("%s, the first case of each fault and form:\n", title);
  for (auto it = examples.begin(); it != examples.end(); ++it)
    printf("  %s\n    %s\n", it.key().toUtf8().constData(), it.value().toUtf8().constData());
  printf("%s: %zu files, %d told and left alone, %d failed\n", title, ran, told, failed);
  EXPECT_EQ(failed, 0) << "of " << ran;
}

}  // namespace

TEST(SettingsGenerator, RunsOfOneCharacterAtEveryLengthAreReadOrToldAndLeftAlone) {
  RunSweep("settings runs", ThisRun(RunCases(), KnownRuns(), 150),
           [](const GenCase& c, const Damaged&, Tally& t, bool bad) {
             const RunChar& r = RunChars()[size_t(c.plan.runChar)];
             t.Count("script", r.script, bad);
             t.Count("run length", LengthRange(c.plan.runLength), bad);
             t.Count("file size", SizeRange(c.plan.size), bad);
             t.Count("place", PlaceName(c.plan.place), bad);
             t.Count("line ends", EolName(c.plan.eol), bad);
             t.Count("script x form", QStringLiteral("%1, %2").arg(r.script, EncName(c.plan.enc)), bad);
             t.Count("run length x form",
                     QStringLiteral("%1, %2").arg(LengthRange(c.plan.runLength), EncName(c.plan.enc)), bad);
           });
}

TEST(SettingsGenerator, FilesOfEverySizeCaseAndDressingAreReadOrToldAndLeftAlone) {
  RunSweep("settings sizes", ThisRun(SizeCases(), {}, 80), [](const GenCase& c, const Damaged&, Tally& t, bool bad) {
    t.Count("file size", SizeRange(c.plan.size), bad);
    t.Count("letter case", CaseName(c.plan.keyCase), bad);
    t.Count("dressing", DressingName(c.plan.dressing), bad);
    t.Count("line ends", EolName(c.plan.eol), bad);
    t.Count("run", c.plan.runChar < 0 ? QStringLiteral("none") : LengthRange(c.plan.runLength), bad);
    t.Count("file size x form", QStringLiteral("%1, %2").arg(SizeRange(c.plan.size), EncName(c.plan.enc)), bad);
  });
}

TEST(SettingsGenerator, FilesWithTwoOrThreeBytesFaultyAreToldAndLeftAloneOrReadRight) {
  RunSweep("settings faults", ThisRun(FaultCases(), KnownFaults(), 150),
           [](const GenCase& c, const Damaged& d, Tally& t, bool bad) {
             t.Count("fault", FaultName(c.fault->kind), bad);
             t.Count("spot", SpotName(c.fault->spot), bad);
             t.Count("what the file asks", ExpectName(d.expect), bad);
             t.Count("file size", SizeRange(c.plan.size), bad);
             t.Count("fault x form", QStringLiteral("%1, %2").arg(FaultName(c.fault->kind), EncName(c.plan.enc)), bad);
             t.Count("what the file asks x form",
                     QStringLiteral("%1, %2").arg(ExpectName(d.expect), EncName(c.plan.enc)), bad);
           });
}

TEST(SettingsGenerator, TwoAndThreeByteFaultsAtEveryPlaceOfALineAreToldAndLeftAloneOrReadRight) {
  RunSweep("settings faults in a line", ThisRun(LineCases(), KnownLines(), 150),
           [](const GenCase& c, const Damaged& d, Tally& t, bool bad) {
             const BuiltFile f = Build(c.plan);
             const BuiltLine& l = f.lines[size_t(c.placed->line)];
             const QString line = l.key >= 0 ? ProgramKeys()[size_t(l.key)].name : QStringLiteral("a header");
             t.Count("fault", FaultName(c.placed->kind), bad);
             t.Count("line", line, bad);
             t.Count("file size", SizeRange(c.plan.size), bad);
             t.Count("what the file asks", ExpectName(d.expect), bad);
             t.Count("fault x form", QStringLiteral("%1, %2").arg(FaultName(c.placed->kind), EncName(c.plan.enc)), bad);
           });
}
