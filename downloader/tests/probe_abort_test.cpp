// The probe downloader's threads: the worker that transfers, the library's
// texts from the firmware's thread, and an abort or the window's end while
// a transfer runs. Built a second time under ThreadSanitizer.
#include "probe_support.h"

using namespace probetest;

namespace {

TEST_F(ProbeDownload, AWholeDownloadWithTextsFromTheFirmwaresThread) {
  Scenario();
  const QByteArray a = Pattern(12000, 7);
  Start({{Image("a.bin", a), 0x4000}});
  ASSERT_TRUE(WaitLog("done.")) << Dump().toStdString();
  ASSERT_TRUE(WaitLog("sim: boot: entry 0x00004000, read protection word 0xFFFFFFFF")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Flash(0x4000, a.size()), a);
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(1, qint64(a.size()))), progress.end());
}

// A transfer of 64 KiB at 32 KiB/s takes two seconds.
const QString kSlowLink = "bandwidth = 32768";

TEST_F(ProbeDownload, AbortDuringASlowTransferFreesNothingTheWorkerUses) {
  Scenario(QString(), kSlowLink);
  Start({{Image("a.bin", Pattern(65536, 8)), 0x4000}});
  ASSERT_TRUE(WaitFor([&] { return !progress.empty() && progress.back().second > 0; })) << Dump().toStdString();
  ASSERT_TRUE(dl->WorkerRunning());
  dl->SetActive(false);
  EXPECT_EQ(dl->State, dsClosed);
  const int lines = int(log.size());
  const size_t reports = progress.size();
  // The worker finishes its transfer on the handle it holds; what it reports
  // afterwards belongs to a closed activation and is dropped.
  ASSERT_TRUE(WaitFor([&] { return !dl->WorkerRunning(); }));
  EXPECT_EQ(int(log.size()), lines) << Dump().toStdString();
  EXPECT_EQ(progress.size(), reports);
  // The downloader can start over at once, on a new handle.
  log.clear();
  dl->SetActive(true);
  EXPECT_TRUE(WaitLog("waiting for target device")) << Dump().toStdString();
  dl->SetActive(false);
}

TEST_F(ProbeDownload, AnAbortEndsWhenTheTransferUnderWayHasEnded) {
  PresetFlash();
  Scenario(QString(), kSlowLink);
  const QByteArray a = Pattern(65536, 11);
  Start({{Image("a.bin", a), 0x4000}});
  ASSERT_TRUE(WaitFor([&] { return !progress.empty() && progress.back().second > 0; })) << Dump().toStdString();
  std::vector<bool> ended;
  dl->OnStateChange = [&](TDownloader* d, int) { ended.push_back(d->Finished()); };
  bool runningWhenAborted = true;
  QByteArray flashWhenAborted;
  OnLine = [&](const QString& text) {
    if (text != "aborted") return;
    runningWhenAborted = dl->WorkerRunning();
    flashWhenAborted = Flash(0x4000, a.size());
  };
  dl->Abort();
  EXPECT_EQ(dl->State, dsClosed);
  EXPECT_FALSE(dl->Finished()) << "the transfer still runs";
  EXPECT_FALSE(log.contains("aborted"));
  ASSERT_TRUE(WaitLog("aborted")) << Dump().toStdString();
  EXPECT_FALSE(runningWhenAborted);
  EXPECT_EQ(flashWhenAborted, a) << "the transfer under way had ended";
  EXPECT_EQ(KindOf("aborted"), lkWarning);
  // Reported closed at the abort, and again once it had ended.
  EXPECT_EQ(ended, (std::vector<bool>{false, true}));
  EXPECT_TRUE(dl->Finished());
  dl->Abort();  // nothing left to abort
  EXPECT_EQ(log.count("aborted"), 1);
  EXPECT_EQ(ended.size(), 2u);
}

TEST_F(ProbeDownload, ClosingTheWindowDuringATransferFreesTheDownloaderAfterTheWorker) {
  Scenario(QString(), kSlowLink);
  Start({{Image("a.bin", Pattern(65536, 9)), 0x4000}});
  ASSERT_TRUE(WaitFor([&] { return !progress.empty() && progress.back().second > 0; })) << Dump().toStdString();
  // What the main window does when it closes: stop, then let go.
  QPointer<TDownloader> released = dl.get();
  dl->SetActive(false);
  dl.release()->Release();
  Pump(100);
  EXPECT_TRUE(released) << "kept while its worker call runs";
  ASSERT_TRUE(WaitFor([&] { return released.isNull(); }));
  // A new downloader takes the library's callbacks over and works.
  const QByteArray a = Pattern(3000, 10);
  WriteScenario(QStringLiteral("[probe]\nrtt = none\nspecial_page = 0x86000\nflash_image = %1\n").arg(FlashFile()));
  log.clear();
  Start({{Image("b.bin", a), 0x4000}});
  ASSERT_TRUE(WaitLog("done.")) << Dump().toStdString();
  EXPECT_TRUE(WaitLog("sim: boot: entry 0x00004000, read protection word 0xFFFFFFFF")) << Dump().toStdString();
  EXPECT_EQ(Flash(0x4000, a.size()), a);
}

}  // namespace
