// The probe downloader against libdapbridge's simulated probe: a scenario
// file in a temporary folder, a flash image file to look into, and a
// downloader whose log, states and progress are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>

#include "Async.h"
#include "downloaderdapalder.h"
#include "support.h"

namespace probetest {

using namespace testsupport;

inline QByteArray Pattern(int size, int seed) {
  QByteArray b(size, 0);
  for (int i = 0; i < size; ++i) b[i] = char((i * 29 + seed * 11 + (i >> 9)) & 0xFF);
  return b;
}

class ProbeDownload : public testing::Test {
protected:
  void SetUp() override {
    ops.SetDownload(true);
    ops.VerifyDownload()->SetEnabled(true);
    ops.VerifyDownload()->SetRedownloadOnFailure(true);
    ops.SetEntryAddress()->SetEnabled(true);
    ops.SetEntryAddress()->SetAddress("0x4000");
    ops.SetLaunchApp(true);
    batch.SetEnabled(false);
    batch.Counter()->Limit = -1;
    port.SetPort("DAPLink");
    port.SetTimeout(2000);
  }

  void TearDown() override {
    dl.reset();
    // Worker threads and what they hold are freed on this thread.
    EXPECT_TRUE(WaitFor([] { return LiveAsyncCalls() == 0 && PendingUiThreadPosts() == 0; }));
    qunsetenv("DAPBRIDGE_SCENARIO");
  }

  // One probe with a flash image file and the Alder special page, plus the
  // given lines (faults, link timing); probeLines go into its section.
  void Scenario(const QString& extra = QString(), const QString& probeLines = QString()) {
    WriteScenario(extra + QStringLiteral("\n[probe]\nrtt = none\nspecial_page = 0x86000\nflash_image = %1\n%2\n")
                              .arg(FlashFile(), probeLines));
  }
  void WriteScenario(const QString& text) {
    const QString path = dir.filePath("scenario.ini");
    WriteFile(path, text.toUtf8());
    qputenv("DAPBRIDGE_SCENARIO", path.toLocal8Bit());
  }

  QString FlashFile() const { return dir.filePath("flash.bin"); }
  // Flash as the simulated target kept it.
  QByteArray Flash(uint32_t address, int size) const { return ReadFile(FlashFile()).mid(qsizetype(address), size); }
  // Flash before the first run: erased, with a recognisable special page.
  void PresetFlash() {
    QByteArray flash(0x88000, char(0xFF));
    flash.replace(0x86000, 0x2000, Pattern(0x2000, 99));
    WriteFile(FlashFile(), flash);
  }

  QString Image(const QString& name, const QByteArray& bytes) {
    const QString p = dir.filePath(name);
    WriteFile(p, bytes);
    return p;
  }

  struct Row { QString file; uint32_t address; };

  // Creates the downloader, adds the rows and activates it.
  template <class Downloader = TDownloaderDAPLinkAlder>
  void Start(const std::vector<Row>& rows, const QString& familyKey = "alder") {
    dl = std::make_unique<Downloader>(&ops, &batch);
    dl->ApplyPortSettings(port);
    dl->FamilyKey = familyKey;
    dl->OnLog = [this](TDownloader*, const QString& text, int kind) {
      log << text;
      kinds << kind;
    };
    dl->OnStateChange = [this](TDownloader*, int s) { states.push_back(s); };
    dl->OnProgress = [this](TDownloader*, int row, qint64 pos) { progress.push_back({row, pos}); };
    ASSERT_TRUE(dl->Validate());
    dl->ClearItems();
    int n = 1;
    for (const Row& r : rows) dl->AddItem(n++, r.file, false, MemClassOf(r.address), r.address);
    dl->SetActive(true);
  }

  bool WaitLog(const QString& text, int count = 1) {
    return WaitFor([&] { return log.count(text) >= count; });
  }
  bool WaitIdle() { return WaitFor([&] { return dl->State == dsClosed && !dl->WorkerRunning(); }); }
  int KindOf(const QString& text) const { return kinds.value(log.indexOf(text), -1); }
  QString Dump() const { return log.join("\n"); }
  // The lines appear in this order (others may come between).
  ::testing::AssertionResult InOrder(const QStringList& lines) const {
    int at = -1;
    for (const QString& line : lines) {
      const int next = log.indexOf(line, at + 1);
      if (next < 0) return ::testing::AssertionFailure() << "missing or out of order: " << line.toStdString();
      at = next;
    }
    return ::testing::AssertionSuccess();
  }

  QTemporaryDir dir;
  TOperations ops;
  TOpBatch batch;
  TPortSettings port;
  std::unique_ptr<TDownloaderDAPLink> dl;
  QStringList log;
  QList<int> kinds;
  std::vector<int> states;
  std::vector<std::pair<int, qint64>> progress;
};

}  // namespace probetest
