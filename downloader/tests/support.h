// Helpers shared by the downloader's tests.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "prompt.h"
#include "uart.h"
#include "waitfor.h"

namespace testsupport {

// Runs the event loop until the condition holds or the time is up. The
// limits are generous: the tests wait for events, never for a duration.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 60000) {
  return ::WaitFor(cond, timeoutMs, 5);
}

// Lets pending events run for about the given time.
inline void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A test image: bytes that differ from page to page and from seed to seed.
inline QByteArray Pattern(int size, int seed) {
  QByteArray b(size, 0);
  for (int i = 0; i < size; ++i) b[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  return b;
}

inline QByteArray Bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list) b.append(char(v));
  return b;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// While it lives, no regular file of this process grows past `bytes`: a
// write beyond fails with EFBIG, as one fails on a full disk (SIGXFSZ is
// ignored meanwhile). Holds for root too.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

// Runs the current test once more in a child process, with `marker`=`value`
// added to its environment (the test body sees the marker and does the
// child's part). `become` runs in the child first, to give up rights or
// take another user's; when it fails the child ends with 127. Returns the
// child's exit code (0: its part passed), or -1 when it did not end by
// itself.
inline int RunThisTestInAChild(const char* marker, const QByteArray& value, const std::function<bool()>& become) {
  const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
  // This very test, so that the child cannot run none and pass.
  const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
  const QByteArray filter = QByteArray("--gtest_filter=") + self->test_suite_name() + '.' + self->name();
  std::vector<QByteArray> env = {QByteArray(marker) + '=' + value};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> envp, argv = {const_cast<char*>(program.constData()), const_cast<char*>(filter.constData()), nullptr};
  for (QByteArray& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (become()) execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The same as another user.
inline int RunThisTestAs(uid_t uid, gid_t gid, const char* marker, const QByteArray& value) {
  return RunThisTestInAChild(marker, value, [uid, gid] { return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0; });
}

// The names in a folder, hidden ones too.
inline QStringList FolderEntries(const QString& path) {
  return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

// A serial device that records what is written.
class FakeUart : public TUartDev {
public:
  FakeUart() : TUartDev(QStringLiteral("COM1")) {}
  bool Open() override { opened_ = true; return true; }
  bool SetBaudRate(int) override { return true; }
  void Write(const uint8_t* b, int n) override { written.append(reinterpret_cast<const char*>(b), n); }
  void Close() override {}
  QByteArray written;
};

// Answers questions as told and records them.
class FakePrompt : public IPrompt {
public:
  bool answer = true;
  QStringList asked;  // "kind|title|text"
  QString openResult, saveResult;
  void Error(const QString& t, const QString& s) override { asked << "error|" + t + "|" + s; }
  void Warning(const QString& t, const QString& s) override { asked << "warning|" + t + "|" + s; }
  void Message(const QString& s) override { asked << "message||" + s; }
  bool Confirm(const QString& t, const QString& s, bool w) override {
    asked << QString(w ? "warnconfirm|" : "confirm|") + t + "|" + s;
    return answer;
  }
  QString OpenFile(const QString&, const QString&) override { return openResult; }
  QString SaveFile(const QString&, const QString&) override { return saveResult; }
};

}  // namespace testsupport
