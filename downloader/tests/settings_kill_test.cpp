// The settings save killed at every system call. The save runs as the main
// window runs it at exit, in a child process that the test traces; the child
// is killed right after its Nth system call, for every N from the first to
// the last. On every road of the save (a new file renamed over the old one,
// and in place: a file with a second name, a writable file in a folder the
// user may not write to, a name too long for a new file beside it) the rule
// is one: the file reads as the old settings or as the new ones, whole,
// never the new text followed by the old text's tail, never NUL bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "settings_forms.h"
#include "support.h"

using namespace settingsforms;
using namespace testsupport;

namespace {

constexpr uid_t kNobody = 65534;

enum class Road { Renamed, SecondName, ReadOnlyFolder, LongName };
const char* RoadName(Road r) {
  static const char* const names[] = {"new file renamed over it", "in place: a second name",
                                      "in place: a folder the user may not write to", "in place: a 250-character name"};
  return names[int(r)];
}

// The old and the new settings of one case, as this test builds them.
struct KillForm {
  Enc enc;
  const char* eol;
  Script script;
  bool grows;  // the new text is longer than the old one (else shorter)
};

QString Describe(const KillForm& f) {
  return QStringLiteral("%1, %2, %3, the new text %4")
      .arg(EncName(f.enc), QString(f.eol) == "\r\n" ? "CR LF" : "LF", ScriptName(f.script),
           f.grows ? "longer" : "shorter");
}

// The name of a system call, for the report of a kill point.
QString SyscallName(long nr) {
#define KNOWN(name) \
  case SYS_##name: return #name;
  // clang-format off
  switch (nr) {
    KNOWN(read) KNOWN(write) KNOWN(pwrite64) KNOWN(openat) KNOWN(close) KNOWN(fstat)
    KNOWN(newfstatat) KNOWN(lseek) KNOWN(ftruncate) KNOWN(fallocate) KNOWN(fsync) KNOWN(fdatasync)
    KNOWN(rename) KNOWN(renameat) KNOWN(renameat2) KNOWN(flock) KNOWN(fcntl) KNOWN(unlink)
    KNOWN(unlinkat) KNOWN(fchmod) KNOWN(fchown) KNOWN(getdents64) KNOWN(statx) KNOWN(readlink)
    KNOWN(readlinkat) KNOWN(access) KNOWN(faccessat) KNOWN(faccessat2) KNOWN(linkat) KNOWN(link)
    KNOWN(mkdir) KNOWN(fsetxattr) KNOWN(flistxattr) KNOWN(fgetxattr) KNOWN(fchmodat) KNOWN(umask)
    KNOWN(getuid) KNOWN(geteuid) KNOWN(dup) KNOWN(dup2) KNOWN(dup3)
  }
  // clang-format on
#undef KNOWN
  return QStringLiteral("system call %1").arg(nr);
}

// Calls that touch no file (memory, locks between threads, time, signals,
// ids): the allocator makes more or fewer of them from run to run, and a
// kill right after one is a kill right after the call before it. They are
// no kill points, so that the Nth kill point is the same call in every run.
bool TouchesNoFile(long nr) {
  switch (nr) {
    case SYS_mmap:
    case SYS_munmap:
    case SYS_mremap:
    case SYS_madvise:
    case SYS_mprotect:
    case SYS_brk:
    case SYS_futex:
    case SYS_getpid:
    case SYS_gettid:
    case SYS_rt_sigprocmask:
    case SYS_rt_sigaction:
    case SYS_sigaltstack:
    case SYS_clock_gettime:
    case SYS_gettimeofday:
    case SYS_getrandom:
    case SYS_sched_yield:
    case SYS_sched_getaffinity:
    case SYS_prlimit64: return true;
    default: return false;
  }
}

// How a traced save ended.
struct Traced {
  int calls = 0;        // system calls that completed, those that touch no file aside
  QString last;         // the name of the last one
  bool killed = false;  // killed after call `killAfter`
  int exitCode = -1;    // when it ended by itself
};

// Runs `body` in a child that the test traces, and kills it right after its
// `killAfter`th system call (never when 0). The child first does `prepare`
// untraced (become another user, read the settings), then stops itself;
// from there on every system call counts.
Traced TraceChild(const std::function<bool()>& prepare, const std::function<int()>& body, int killAfter) {
  Traced t;
  const pid_t child = fork();
  if (child < 0) return t;
  if (child == 0) {
    if (!prepare()) _exit(120);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(121);
    raise(SIGSTOP);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool inCall = false;
  long nr = -1;
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  while (waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) {
      t.exitCode = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) break;
    int deliver = 0;
    if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (!inCall) {
        __ptrace_syscall_info info{};
        nr = ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                     info.op == PTRACE_SYSCALL_INFO_ENTRY
                 ? long(info.entry.nr)
                 : -1;
      } else if (!TouchesNoFile(nr)) {
        ++t.calls;
        t.last = SyscallName(nr);
        if (t.calls == killAfter) {
          kill(child, SIGKILL);
          waitpid(child, &status, 0);
          t.killed = true;
          break;
        }
      }
      inCall = !inCall;
    } else if (WIFSTOPPED(status)) {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(deliver)));
  }
  return t;
}

// A folder for one kill point. Every save flushes its file to the disk,
// which the rule does not need: on a memory file system (/dev/shm, or
// TMPDIR) a save takes microseconds, not tens of milliseconds.
struct Folder {
  QString path;
  Folder() {
    const char* tmp = getenv("TMPDIR");
    const QByteArray base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    QByteArray pattern = base + "/flashgate-kill-XXXXXX";
    path = QString::fromLocal8Bit(mkdtemp(pattern.data()));
  }
  ~Folder() {
    chmod(path.toLocal8Bit().constData(), 0700);
    QDir(path).removeRecursively();
  }
};

// The file after a killed save: the old settings or the new ones, whole.
QString Judge(const KillForm& f, const QByteArray& after, const QStringList& oldLines, const QStringList& newLines) {
  if (after.isEmpty()) return "the file is empty";
  QString text;
  if (!DecodeText(f.enc, after, text)) return "the file lost its byte-order mark";
  if (IsWide(f.enc) && after.size() % 2) return QStringLiteral("an odd number of bytes (%1)").arg(after.size());
  if (text.contains(QChar(0))) {
    const qsizetype at = text.indexOf(QChar(0));
    return QStringLiteral("NUL characters from character %1 of %2 on").arg(at).arg(text.size());
  }
  const QStringList lines = NonEmpty(SplitLines(text));
  if (lines == NonEmpty(oldLines) || lines == NonEmpty(newLines)) return {};
  const QStringList want = NonEmpty(newLines);
  const qsizetype newCount = want.size();
  if (lines.size() > newCount && lines.mid(0, newCount) == want)
    return QStringLiteral("the new settings followed by %1 lines of the old text's tail, from \"%2\"")
        .arg(lines.size() - newCount)
        .arg(lines[newCount].left(40));
  return QStringLiteral("neither the old nor the new settings (%1 lines, %2 bytes)")
      .arg(lines.size())
      .arg(after.size());
}

struct KillCase {
  Road road;
  KillForm form;
};

}  // namespace

// Kill points: every system call of the save in the whole sweep
// (FLASHGATE_SWEEP=full); in CI every call of two cases.
TEST(SettingsKill, ASaveKilledAtEverySystemCallLeavesTheOldOrTheNewSettingsWhole) {
  ASSERT_EQ(geteuid(), 0u) << "the read-only folder road gives the file to another user: run as root";
  const KillForm forms[] = {
      {Enc::Utf8, "\r\n", Script::Latin, false},          {Enc::Utf8, "\r\n", Script::Latin, true},
      {Enc::Utf16LeBom, "\r\n", Script::Cyrillic, false}, {Enc::Utf16LeBom, "\r\n", Script::Cyrillic, true},
      {Enc::Utf16BeBom, "\r\n", Script::Cjk, false},      {Enc::Utf16BeBom, "\r\n", Script::Cjk, true},
      {Enc::Utf8Bom, "\n", Script::Arabic, false},        {Enc::Utf8Bom, "\n", Script::Arabic, true},
  };
  std::vector<KillCase> cases;
  for (Road road : {Road::Renamed, Road::SecondName, Road::ReadOnlyFolder, Road::LongName})
    for (const KillForm& f : forms) cases.push_back({road, f});
  if (!FullSweep()) cases = {{Road::SecondName, forms[0]}, {Road::LongName, forms[3]}};

  Tally tally;
  int points = 0, failed = 0, shown = 0;
  for (const KillCase& kc : cases) {
    const KillForm& f = kc.form;
    SCOPED_TRACE(QStringLiteral("%1, %2").arg(RoadName(kc.road), Describe(f)).toStdString());
    // A long folder name in the old settings and a short one in the new, or
    // the other way round.
    std::mt19937 random(61 + int(kc.road) * 10 + int(f.enc) * 2 + f.grows);
    Values oldValues, newValues;
    const QString longText = MakeText(f.script, 400, false, random), shortText = MakeText(f.script, 5, false, random);
    oldValues.fileName = FolderPath(f.grows ? shortText : longText);
    newValues.fileName = FolderPath(f.grows ? longText : shortText, "new.bin");
    newValues.batchCurrent = oldValues.batchCurrent + 1;
    const QStringList comment = CommentBlock(MakeText(f.script, 80, false, random));
    const QStringList oldLines = SettingsLines(oldValues, comment, true);
    const QStringList newLines = SettingsLines(newValues, comment, true);
    const QByteArray oldBytes = EncodeFile(f.enc, f.script, oldLines, f.eol);

    // One folder per kill point; the road's set-up as the user meets it.
    auto setUp = [&](Folder& dir) {
      const QString name = kc.road == Road::LongName ? QString(246, 'n') + ".ini" : QStringLiteral("settings.ini");
      const QString path = dir.path + '/' + name;
      WriteFile(path, oldBytes);
      const QByteArray p = path.toLocal8Bit();
      if (kc.road == Road::SecondName)
        EXPECT_EQ(link(p.constData(), (dir.path + "/second.ini").toLocal8Bit().constData()), 0);
      if (kc.road == Road::ReadOnlyFolder) {
        EXPECT_EQ(chown(p.constData(), kNobody, kNobody), 0);
        EXPECT_EQ(chmod(dir.path.toLocal8Bit().constData(), 0555), 0);
      }
      return path;
    };
    auto runKilledAfter = [&](const QString& path, int killAfter) {
      Session session;
      auto prepare = [&] {
        if (kc.road == Road::ReadOnlyFolder &&
            (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
             setresuid(kNobody, kNobody, kNobody) != 0))
          return false;
        if (!session.Load(path).isEmpty()) return false;
        session.batch.Counter()->Current = newValues.batchCurrent;
        session.rows[0].FileName = newValues.fileName;
        return true;
      };
      auto save = [&] {
        try {
          session.Save(path);
        } catch (const std::runtime_error&) {
          return 1;
        }
        return 0;
      };
      return TraceChild(prepare, save, killAfter);
    };

    // The whole save first: how many calls it makes, and that it saves.
    int total = 0;
    {
      Folder dir;
      const QString path = setUp(dir);
      const Traced whole = runKilledAfter(path, 0);
      total = whole.calls;
      const QString wrong = Judge(f, ReadFile(path), {}, newLines);
      ASSERT_EQ(whole.exitCode, 0) << "the save did not end well";
      ASSERT_GT(total, 0);
      EXPECT_TRUE(wrong.isEmpty()) << "the whole save: " << wrong.toStdString();
    }
    QStringList failing;
    for (int n = 1; n <= total; ++n) {
      Folder dir;
      const QString path = setUp(dir);
      const Traced t = runKilledAfter(path, n);
      ASSERT_TRUE(t.killed) << "the save made fewer calls than before: " << t.calls;
      const QString wrong = Judge(f, ReadFile(path), oldLines, newLines);
      ++points;
      const bool bad = !wrong.isEmpty();
      failed += bad;
      tally.Count("road", RoadName(kc.road), bad);
      tally.Count("form", Describe(f), bad);
      tally.Count("killed after", t.last, bad);
      if (bad) {
        failing << QStringLiteral("%1 (%2)").arg(n).arg(t.last);
        tally.Count("what was left", wrong.section(' ', 0, 3), true);
        if (shown++ < 25)
          ADD_FAILURE() << "killed after call " << n << " of " << total << " (" << t.last.toStdString()
                        << "): " << wrong.toStdString();
      }
    }
    printf("killed save: %s, %s: %d system calls, every one a kill point; failing after: %s\n", RoadName(kc.road),
           Describe(f).toUtf8().constData(), total,
           failing.isEmpty() ? "none" : failing.join(", ").toUtf8().constData());
  }
  tally.Print("settings kill sweep, by road, form and the last system call:");
  printf("settings kill sweep: %zu saves, %d kill points, %d failed\n", cases.size(), points, failed);
  EXPECT_EQ(failed, 0) << "of " << points << " kill points";
}
