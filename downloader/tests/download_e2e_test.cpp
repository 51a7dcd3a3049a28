// The serial downloader and the flash read-out over a real pseudo-terminal,
// against the simulated boot loader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <optional>

#include "bootsim.h"
#include "downloaderU.h"
#include "flashdumper.h"
#include "downloader_fixture.h"

using namespace testsupport;

namespace {

QByteArray ToBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

class SerialDownload : public DownloaderTest {
protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    port.SetPort(QString::fromStdString(sim->PtyPath()));
  }

  // Creates the downloader, adds the rows and opens the port. Every time the
  // downloader starts waiting for a chip, the simulator announces one, as
  // long as announcements are left.
  void Start(const std::vector<Row>& rows) {
    dl = std::make_unique<TDownloaderUART>(&ops, &batch);
    dl->FamilyKey = "alder";
    dl->ApplyPortSettings(port);
    OnLine = [this](const QString& text) {
      if (text == "waiting for device ..." && announcements > 0) {
        --announcements;
        sim->Announce();
      }
    };
    dl->OnSaveSettings = [this](TDownloader*) { ++saves; };
    Run(*dl, rows);
  }

  bool WaitState(int s) { return WaitFor([&] { return dl->State == s; }); }
  bool WaitIdle() { return WaitState(dsClosed); }

  // A fresh chip on a fresh pseudo-terminal, for tables of cases.
  void NewSim() {
    dl.reset();
    sim = std::make_unique<bootsim::BootSim>();
    port.SetPort(QString::fromStdString(sim->PtyPath()));
    log.clear();
    kinds.clear();
    announcements = 1;
  }

  std::unique_ptr<bootsim::BootSim> sim = std::make_unique<bootsim::BootSim>();
  std::unique_ptr<TDownloaderUART> dl;
  int saves = 0;
  int announcements = 1;
};

TEST_F(SerialDownload, DefaultRoadWritesVerifiesSetsEntryAndLaunches) {
  const QByteArray a = Pattern(20000, 1), b = Pattern(100, 2);
  Start({{Image("a.bin", a), 0x4000}, {Image("b.bin", b), 0x10000}});
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle()) << Dump().toStdString();

  EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x10000, size_t(b.size()))), b);
  EXPECT_EQ(sim->EntryAddress(), 0x4000u);
  EXPECT_EQ(sim->FlashLaunches(), 1);
  EXPECT_EQ(sim->CrcErrors(), 0);

  const QStringList expected = {
      "Port " + port.Port() + " opened", "waiting for device ...", "check read-protection status ...", "flash is not locked",
      "start downloading ...", "downloading: a.bin", "page addr = 0x4000, size = 8192", "ok",
      "page addr = 0x8000, size = 3616", "verifying: a.bin", "read page, addr = 0x4000",
      "read page, addr = 0x8000", "verification ok.", "downloading: b.bin", "page addr = 0x10000, size = 100",
      "download complete", "set entry address", "launching app ...", "app launched.", "closed with reason ccShutdown"};
  EXPECT_TRUE(InOrder(expected)) << Dump().toStdString();
  EXPECT_EQ(KindOf("waiting for device ..."), 1);
  EXPECT_EQ(KindOf("verification ok."), 2);
  EXPECT_EQ(KindOf("app launched."), 4);
  // Commands on the wire, as the chip saw them.
  QStringList tags;
  for (const auto& c : sim->Commands()) tags << QString::fromStdString(bootsim::Describe(c));
  EXPECT_EQ(tags.first(), "#$state");
  EXPECT_TRUE(tags.contains("#$setja 0x4000"));
  EXPECT_EQ(tags.last(), "#$jumpp");
  EXPECT_FALSE(tags.contains("#$lockk"));
  // Progress reached each image's end.
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(1, qint64(20000))), progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(2, qint64(100))), progress.end());
  EXPECT_EQ(states.back(), 0);
}

TEST_F(SerialDownload, NoisyChipWithSplitLineEnds) {
  sim->SetSplitLineEndings(bootsim::LineSplit::BeforeLineEnd);
  announcements = 0;
  const QByteArray a = Pattern(9000, 3);
  Start({{Image("a.bin", a), 0x6000}});
  ASSERT_TRUE(WaitLog("waiting for device ..."));
  sim->AnnounceAfterNoise("Boot");
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x6000, size_t(a.size()))), a);
  EXPECT_EQ(KindOf("Boot"), 1) << "a chip text before the announcement is its own line";
}

TEST_F(SerialDownload, CarriageReturnAndLineFeedInSeparateReads) {
  // Every line of the chip, its announcement too, reaches the host as "text
  // CR" and, tens of milliseconds later, "LF": the late LF is the end of the
  // line before it, not the first byte of the page read back after it.
  sim->SetSplitLineEndings(bootsim::LineSplit::BetweenCrAndLf);
  const QByteArray a = Pattern(20000, 16), b = Pattern(100, 17);
  Start({{Image("a.bin", a), 0x4000}, {Image("b.bin", b), 0x20000}});
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  EXPECT_EQ(log.count("verification ok."), 2) << Dump().toStdString();
  EXPECT_FALSE(Dump().contains("mismatch"));
  EXPECT_EQ(log.count("operation failed, retry"), 0);
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x20000, size_t(b.size()))), b);
}

TEST_F(SerialDownload, NakBurstsAndCorruptedFrames) {
  // The refusals of one page count in a row, whether they answer its page
  // command or its data, until that page is accepted: five are retried, the
  // sixth gives up. A burst is that many "#$nak" replies in a row: the data
  // frame's, then those of the page command that retries it.
  struct Case {
    const char* name;
    int burst, frameNaks, eachPage;
    bool corrupt, succeeds;
    int retries;
  };
  const Case cases[] = {
      {"five naks in a row are retried", 5, 0, 0, false, true, 5},
      {"the sixth in a row gives up", 6, 0, 0, false, false, 5},
      {"five refused data frames are retried", 0, 5, 0, false, true, 5},
      {"the sixth refused data frame gives up", 0, 6, 0, false, false, 5},
      {"an accepted page restarts the count", 0, 0, 5, false, true, 10},
      {"a corrupted byte fails the CRC check", 0, 0, 0, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    sim->NakBurst(c.burst);
    sim->NakDataFrames(c.frameNaks);
    sim->NakEachPage(c.eachPage);
    if (c.corrupt) sim->CorruptNextDataFrame();
    const QByteArray a = Pattern(10000, 4);  // two pages
    Start({{Image("a.bin", a), 0x4000}});
    if (c.succeeds) {
      ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
      EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
      EXPECT_EQ(log.count("too many errors. aborting..."), 0);
    } else {
      ASSERT_TRUE(WaitLog("too many errors. aborting...")) << Dump().toStdString();
      ASSERT_TRUE(WaitLog("waiting for device ...", 2));
      EXPECT_EQ(dl->State, dsWaiting);
      EXPECT_EQ(sim->FlashLaunches(), 0);
      EXPECT_EQ(KindOf("too many errors. aborting..."), 1);
      EXPECT_EQ(log.count("too many errors. aborting..."), 1);
    }
    EXPECT_EQ(log.count("operation failed, retry"), c.retries) << Dump().toStdString();
    EXPECT_EQ(sim->CrcErrors(), c.corrupt ? 1 : 0);
    // Every retry starts again with the page command of the same page.
    EXPECT_EQ(sim->CountCommands("#$start"), c.retries + 1 + (c.succeeds ? 1 : 0));
    dl.reset();
  }
}

TEST_F(SerialDownload, SwitchesTo921600AfterTheLockCheck) {
  port.SetBaud(921600);
  const QByteArray a = Pattern(20000, 5);
  Start({{Image("a.bin", a), 0x4000}});
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
  const auto cmds = sim->Commands();
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].tag, "#$state");
  EXPECT_EQ(cmds[0].hostBaud, 115200);
  EXPECT_EQ(cmds[1].tag, "#$sbaud");
  EXPECT_EQ(cmds[1].arg, 921600u);
  EXPECT_EQ(cmds[2].tag, "#$start");
  EXPECT_EQ(cmds[2].chipBaud, 921600);
  EXPECT_EQ(cmds[2].hostBaud, 921600) << "the host's port runs at the new speed";
  EXPECT_TRUE(log.contains("set baud rate: 921600"));
}

TEST_F(SerialDownload, VerifyMismatchDownloadsAgainWithinALimit) {
  struct Case {
    const char* name;
    int badWrites;
    bool redownload;
    int again;
    const char* end;
    int endState;
    bool download = true;
  };
  const Case cases[] = {
      {"one bad write is mended", 1, true, 1, "app launched.", dsClosed},
      {"a chip that keeps failing is given up", 100, true, 5, "too many errors. aborting...", dsWaiting},
      {"without re-download the port closes", 1, false, 0, "closed with reason ccShutdown", dsClosed},
      // "download again" holds without Download too: the image is written.
      {"verify only: the erased chip is written all the same", 0, true, 1, "app launched.", dsClosed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    ops.SetDownload(c.download);
    ops.VerifyDownload()->SetRedownloadOnFailure(c.redownload);
    sim->BadFlashWrites(c.badWrites);
    const QString file = Image("v.bin", Pattern(5000, 6));
    QFile::remove(file + ".verify");
    Start({{file, 0x8000}});
    ASSERT_TRUE(WaitLog(c.end)) << Dump().toStdString();
    ASSERT_TRUE(WaitState(c.endState));
    EXPECT_TRUE(log.contains("data mismatch at file offset 0x0, load address 0x8000")) << Dump().toStdString();
    EXPECT_TRUE(log.contains("verification failed, data saved to: v.bin.verify"));
    EXPECT_EQ(log.count("download again"), c.again);
    if (!c.download) {
      EXPECT_EQ(sim->CountCommands("#$start"), 1) << Dump().toStdString();
      EXPECT_EQ(ToBytes(sim->ReadFlash(0x8000, 5000)), Pattern(5000, 6));
    }
    QByteArray saved = ReadFile(file + ".verify");
    EXPECT_EQ(saved.size(), 8192) << "the whole pages read back";
    EXPECT_NE(saved.left(5000), Pattern(5000, 6));
    dl.reset();
  }
}

TEST_F(SerialDownload, AReadBackThatCannotBeSavedIsLoggedAndTheChipFailsOnce) {
  // The ".verify" file cannot be written (a folder is in its place, or the
  // disk is full and an older one is there): that is one more error line,
  // and the chip fails as it would otherwise.
  struct Case {
    const char* name;
    bool redownload, batchOn, fullDisk;
    const char* end;
    int endState;
  };
  const Case cases[] = {
      {"batch: given up, then the next chip is waited for", true, true, false, "too many errors. aborting...",
       dsWaiting},
      {"without re-download the port closes", false, false, false, "closed with reason ccShutdown", dsClosed},
      {"a full disk keeps the older file", false, false, true, "closed with reason ccShutdown", dsClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    ops.VerifyDownload()->SetRedownloadOnFailure(c.redownload);
    batch.SetEnabled(c.batchOn);
    sim->BadFlashWrites(100);
    const QString file = Image("v.bin", Pattern(5000, 6));
    QDir(file + ".verify").removeRecursively();
    if (c.fullDisk)
      WriteFile(file + ".verify", "older read-back");
    else
      ASSERT_TRUE(QDir().mkpath(file + ".verify"));
    QStringList errors;
    std::optional<FileSizeLimit> full;
    Start({{file, 0x8000}});
    if (c.fullDisk) full.emplace(0);  // once the port is open (its lock file is written)
    dl->OnError = [&](TDownloader*, const QString& text) { errors << text; };
    ASSERT_TRUE(WaitLog(c.end)) << Dump().toStdString();
    ASSERT_TRUE(WaitState(c.endState)) << Dump().toStdString();
    if (c.batchOn) {
      ASSERT_TRUE(WaitLog("waiting for device ...", 2)) << Dump().toStdString();
    }
    full.reset();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    const QString unable = QStringLiteral("unable to write v.bin.verify: %1")
                               .arg(c.fullDisk ? QString::fromLocal8Bit(strerror(EFBIG))
                                               : QStringLiteral("it is a folder, not a regular file."));
    const int rounds = c.redownload ? 6 : 1;
    EXPECT_EQ(log.count("data mismatch at file offset 0x0, load address 0x8000"), rounds) << Dump().toStdString();
    EXPECT_EQ(log.count(unable), rounds) << Dump().toStdString();
    EXPECT_EQ(log.count("verification failed, data not saved"), rounds);
    EXPECT_EQ(KindOf(unable), lkError);
    EXPECT_EQ(KindOf("verification failed, data not saved"), lkError);
    EXPECT_TRUE(InOrder(
        {"data mismatch at file offset 0x0, load address 0x8000", unable, "verification failed, data not saved"}))
        << Dump().toStdString();
    EXPECT_FALSE(log.contains("verification failed, data saved to: v.bin.verify"));
    EXPECT_EQ(log.count("too many errors. aborting..."), c.redownload ? 1 : 0);
    if (c.fullDisk) {
      EXPECT_EQ(ReadFile(file + ".verify"), "older read-back");
      EXPECT_EQ(FolderEntries(QFileInfo(file).path()).filter("verify"), QStringList{"v.bin.verify"})
          << "no temporary file left";
    } else {
      EXPECT_TRUE(QFileInfo(file + ".verify").isDir());
    }
    dl.reset();
  }
}

TEST_F(SerialDownload, EveryChipGetsTheImagesAsTheirFilesAreNow) {
  // A row of 8191 bytes at 0x82000 fits below the end of the memory map at
  // 0x83FFF. Each chip reads and checks the file again and is written with
  // the bytes it checked; a file that no longer fits stops the batch before
  // anything is written.
  batch.SetEnabled(true);
  announcements = 0;
  std::vector<std::pair<int, TBinCheck>> checks;
  const QString file = Image("a.bin", Pattern(8191, 1));
  Start({{file, 0x82000}});
  dl->OnItemCheck = [&](TDownloader*, int row, const TBinCheck& check) { checks.push_back({row, check}); };
  ASSERT_TRUE(WaitLog("waiting for device ..."));
  // Rebuilt while the chip is on its way: the first chip gets the new bytes.
  WriteFile(file, Pattern(8000, 2));
  sim->Announce();
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  ASSERT_TRUE(WaitLog("waiting for device ...", 2)) << Dump().toStdString();
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x82000, 8000)), Pattern(8000, 2));
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].first, 1);
  EXPECT_EQ(checks[0].second.Status, "OK. file size = 8000 B");

  // Grown past the memory map before the second chip.
  WriteFile(file, Pattern(40000, 3));
  sim->ClearCounters();
  sim->Announce();
  ASSERT_TRUE(WaitLog("Burn Bin #1 (a.bin): ERROR: memory capacity exceeded")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
  EXPECT_EQ(KindOf("Burn Bin #1 (a.bin): ERROR: memory capacity exceeded"), lkError);
  EXPECT_EQ(log.count("start downloading ..."), 1) << Dump().toStdString();
  EXPECT_EQ(sim->CountCommands("#$start"), 0) << "nothing written";
  EXPECT_EQ(sim->CountCommands("#$readd"), 0);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_FALSE(checks[1].second.Valid);
  EXPECT_EQ(checks[1].second.Status, "ERROR: memory capacity exceeded");
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x82000, 8000)), Pattern(8000, 2)) << "the chip keeps what it had";
}

TEST_F(SerialDownload, NothingThatChangesTheChipIsSentBeforeTheImagesPassTheirChecks) {
  // The image grows past the memory map after Start: the chip is refused
  // before it is unlocked or switched to another speed.
  struct Case {
    const char* name;
    bool locked;
    int baud;
  };
  const Case cases[] = {{"a locked chip, unlocked before download", true, 115200}, {"another speed", false, 921600}};
  ops.ReadProtection()->SetUnlockBeforeDownload(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    announcements = 0;
    sim->SetLocked(c.locked);
    port.SetBaud(c.baud);
    const QString file = Image("u.bin", Pattern(8191, 4));
    Start({{file, 0x82000}});
    ASSERT_TRUE(WaitLog("waiting for device ..."));
    WriteFile(file, Pattern(40000, 5));
    sim->Announce();
    ASSERT_TRUE(WaitLog("Burn Bin #1 (u.bin): ERROR: memory capacity exceeded")) << Dump().toStdString();
    ASSERT_TRUE(WaitIdle());
    for (const char* tag : {"#$unlck", "#$sbaud", "#$start", "#$stram", "#$setja", "#$lockk", "#$jumpp"})
      EXPECT_EQ(sim->CountCommands(tag), 0) << tag;
    EXPECT_EQ(sim->Locked(), c.locked);
    EXPECT_EQ(sim->ChipBaud(), 115200);
    dl.reset();
  }
}

TEST_F(SerialDownload, ImagesThatNowOverlapAreRefusedUnlessTheUserWentOn) {
  struct Case {
    bool allow;
  };
  for (const Case& c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.allow ? "the user went on with overlapping rows" : "the rows did not overlap at Start");
    NewSim();
    const QString a = Image("a.bin", Pattern(0x2000, 1)), b = Image("b.bin", Pattern(100, 2));
    Start({{a, 0x4000}, {b, 0x6000}});
    dl->AllowOverlap = c.allow;
    WriteFile(a, Pattern(0x2001, 3));  // now one byte into the second row's page
    const QString overlap = "Burn Bin #1 and Burn Bin #2 overlap.";
    if (c.allow) {
      ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
      EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, 0x2000)), Pattern(0x2001, 3).left(0x2000));
      EXPECT_FALSE(log.contains(overlap));
    } else {
      ASSERT_TRUE(WaitLog(overlap)) << Dump().toStdString();
      ASSERT_TRUE(WaitIdle());
      EXPECT_EQ(KindOf(overlap), lkError);
      EXPECT_EQ(sim->CountCommands("#$start"), 0);
    }
    dl.reset();
  }
}

TEST_F(SerialDownload, RamImageAndRamEntry) {
  ops.SetEntryAddress()->SetAddress("0x20000000");
  ops.ReadProtection()->SetEnabled(true);
  const QByteArray a = Pattern(3000, 7);
  Start({{Image("r.bin", a), 0x20000000}});
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ToBytes(sim->ReadRam(0x20000000, size_t(a.size()))), a);
  EXPECT_EQ(sim->RamLaunches(), 1);
  EXPECT_EQ(sim->RamLaunchAddress(), 0x20000000u);
  EXPECT_EQ(sim->CountCommands("#$stram"), 1);
  EXPECT_EQ(sim->CountCommands("#$start"), 0);
  EXPECT_EQ(sim->CountCommands("#$jumpp"), 0);
  EXPECT_EQ(sim->CountCommands("#$lockk"), 0) << "protection and launch are skipped";
  EXPECT_TRUE(log.contains("launch RAM app"));
}

TEST_F(SerialDownload, OperationTimeoutWithAndWithoutBatch) {
  for (bool batchOn : {false, true}) {
    SCOPED_TRACE(batchOn ? "batch" : "single");
    NewSim();
    port.SetTimeout(1500);
    batch.SetEnabled(batchOn);
    sim->SilentFrom("#$start");
    Start({{Image("t.bin", Pattern(100, 8)), 0x4000}});
    ASSERT_TRUE(WaitLog("operation timeout")) << Dump().toStdString();
    EXPECT_EQ(KindOf("operation timeout"), 0);
    if (batchOn) {
      ASSERT_TRUE(WaitLog("waiting for device ...", 2));
      EXPECT_EQ(dl->State, dsWaiting) << "waits for the next chip";
    } else {
      ASSERT_TRUE(WaitIdle());
      EXPECT_TRUE(log.contains("closed with reason ccShutdown"));
    }
    dl.reset();
  }
}

// A chip slower than the time-out sends a page read back after the run gave
// it up; the page holds the boot loader's own words. It is told as one late
// page, none of its words acts, and the next chip of the batch runs.
TEST_F(SerialDownload, APageReadBackAfterTheTimeOutIsToldAndTheNextChipRuns) {
  port.SetTimeout(500);
  batch.SetEnabled(true);
  batch.Counter()->Current = 0;
  batch.Counter()->Limit = 0;
  announcements = 2;
  const QByteArray image = QByteArray("UartBurnStart\r\n#$ack\r\n#$lck\r\n") + Pattern(9000, 12);
  sim->SlowDown("#$readd", 1500);
  Start({{Image("a.bin", image), 0x4000}});
  ASSERT_TRUE(WaitLog("batch limit reached.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
  EXPECT_EQ(log.count("operation timeout"), 1) << Dump().toStdString();
  EXPECT_EQ(log.count("late reply ignored: 8192 bytes of a read-back page (no command awaits it)"), 1)
      << Dump().toStdString();
  EXPECT_EQ(log.count("app launched."), 1);
  EXPECT_EQ(log.count("verification ok."), 1);
  for (qsizetype i = 0; i < log.size(); ++i)
    EXPECT_FALSE(kinds[i] == lkWarning && log[i] != "waiting for device ..." && log[i] != "batch limit reached.")
        << "chip text: " << log[i].toStdString();
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(image.size()))), image);
}

TEST_F(SerialDownload, SetEntryWithoutReplyTimesOut) {
  port.SetTimeout(1500);
  ops.SetDownload(false);
  ops.VerifyDownload()->SetEnabled(false);
  sim->SilentFrom("#$setja");
  Start({});
  ASSERT_TRUE(WaitLog("operation timeout")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
}

TEST_F(SerialDownload, BatchCountsChipsUpToTheLimit) {
  batch.SetEnabled(true);
  batch.Counter()->Current = 0;
  batch.Counter()->Limit = 1;
  announcements = 5;
  Start({{Image("a.bin", Pattern(100, 9)), 0x4000}});
  ASSERT_TRUE(WaitLog("batch limit reached.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(sim->FlashLaunches(), 2) << "a limit of 1 finishes two chips";
  EXPECT_EQ(batch.Counter()->Current, 2);
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(log.count("batch limit reached."), 1);
}

TEST_F(SerialDownload, ACounterThatCannotGrowStopsTheBatch) {
  // A counter at its highest value cannot count another chip: the batch
  // does not begin one. One below it counts one chip, then stops.
  const QString top = "batch counter is at its highest value, 2147483647, and cannot count another chip.";
  batch.SetEnabled(true);
  batch.Counter()->Limit = INT32_MAX;
  for (int current : {INT32_MAX, INT32_MAX - 1}) {
    SCOPED_TRACE(current);
    NewSim();
    announcements = 2;
    batch.Counter()->Current = current;
    dl = std::make_unique<TDownloaderUART>(&ops, &batch);
    if (current == INT32_MAX) {
      dl->OnLog = [this](TDownloader*, const QString& text, int kind) {
        log << text;
        kinds << kind;
      };
      dl->ApplyPortSettings(port);
      EXPECT_FALSE(dl->Validate());
      EXPECT_EQ(log, QStringList{top});
      continue;
    }
    Start({{Image("a.bin", Pattern(100, 16)), 0x4000}});
    ASSERT_TRUE(WaitLog(top)) << Dump().toStdString();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(KindOf(top), lkError);
    EXPECT_EQ(batch.Counter()->Current, INT32_MAX);
    EXPECT_EQ(sim->FlashLaunches(), 1);
    EXPECT_EQ(log.count("waiting for device ..."), 1) << Dump().toStdString();
    EXPECT_EQ(saves, 1);
  }
}

TEST_F(SerialDownload, BatchWithoutLimitNeverCounts) {
  batch.SetEnabled(true);
  batch.Counter()->Current = 0;
  batch.Counter()->Limit = -1;
  announcements = 3;
  ops.SetLaunchApp(false);
  Start({{Image("a.bin", Pattern(100, 10)), 0x4000}});
  ASSERT_TRUE(WaitFor([&] { return saves == 3 && announcements == 0 && log.count("waiting for device ...") == 4; }))
      << Dump().toStdString();
  EXPECT_EQ(dl->State, dsWaiting);
  EXPECT_EQ(batch.Counter()->Current, 0);
  EXPECT_EQ(sim->Announcements(), 3);
  dl->SetActive(false);
  EXPECT_EQ(dl->State, dsClosed);
}

TEST_F(SerialDownload, AbortDuringTheLaunchWaitStillCountsTheStartedChip) {
  batch.SetEnabled(true);
  batch.Counter()->Current = 0;
  batch.Counter()->Limit = 5;
  ops.VerifyDownload()->SetEnabled(false);
  Start({{Image("a.bin", Pattern(100, 15)), 0x4000}});
  // The abort is queued when the launch step begins, so it runs as soon as
  // that step has sent "#$jumpp" and started the launch wait, and before the
  // wait can end, however slow the machine.
  bool abortedInWait = false;
  auto logLine = dl->OnLog;
  dl->OnLog = [&, logLine](TDownloader* d, const QString& text, int kind) {
    logLine(d, text, kind);
    if (text != "launching app ...") return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          for (int ms = 0; ms < 10000 && sim->FlashLaunches() == 0; ++ms) QThread::msleep(1);
          abortedInWait = sim->FlashLaunches() == 1 && !log.contains("app launched.");
          dl->SetActive(false);
        },
        Qt::QueuedConnection);
  };
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  EXPECT_TRUE(abortedInWait) << Dump().toStdString();
  EXPECT_LT(log.indexOf("closed with reason ccShutdown"), log.indexOf("app launched.")) << Dump().toStdString();
  ASSERT_TRUE(WaitFor([&] { return saves == 1; }));
  EXPECT_EQ(batch.Counter()->Current, 1);
  EXPECT_EQ(dl->State, dsClosed) << "the port stays closed";
}

TEST_F(SerialDownload, AChipThatGreetsDuringTheLaunchWaitIsCountedOnce) {
  // The chip in the socket is replaced at once, or the launched application
  // resets into the boot loader: it greets 300 ms after the jump, inside the
  // launch wait. The launched chip is counted then, once; the greeting
  // starts the next chip only while the batch's limit is ahead.
  struct Case {
    const char* name;
    int limit;
    const char* text;  // a chip text during the launch wait, or none
    int chips;         // chips begun, each counted
    int current;       // the counter at the end
    bool closes;       // the limit is reached and the port closed
  };
  const Case cases[] = {
      {"a limit of 1: the greeting starts the second chip", 1, nullptr, 2, 2, true},
      {"the limit reached: the greeting starts no chip", 0, nullptr, 1, 1, true},
      {"a text of the launched application", 5, "app: hello", 1, 1, false},
  };
  batch.SetEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    batch.Counter()->Current = 0;
    batch.Counter()->Limit = c.limit;
    saves = 0;
    if (!c.text) sim->SetNewChipAfterLaunch(300);
    Start({{Image("n.bin", Pattern(20000, 23)), 0x4000}});
    if (c.text) {
      ASSERT_TRUE(WaitLog("launching app ...")) << Dump().toStdString();
      sim->SendLine(c.text);
      ASSERT_TRUE(WaitLog(c.text)) << Dump().toStdString();
    }
    if (c.closes) {
      ASSERT_TRUE(WaitLog("batch limit reached.")) << Dump().toStdString();
      ASSERT_TRUE(WaitIdle());
      Pump(500);  // the next greeting, which must start nothing
    } else {
      ASSERT_TRUE(WaitLog("app launched.", c.chips)) << Dump().toStdString();
      ASSERT_TRUE(WaitState(dsWaiting));
      Pump(1000);  // the launch wait would have ended by now
      dl->SetActive(false);
    }
    // The launch wait ended when the next thing began: one wait per chip.
    EXPECT_EQ(log.count("waiting for device ..."), c.chips + (c.closes ? 0 : 1)) << Dump().toStdString();
    EXPECT_EQ(log.count("start downloading ..."), c.chips) << Dump().toStdString();
    EXPECT_EQ(log.count("app launched."), c.chips) << Dump().toStdString();
    EXPECT_EQ(sim->CountCommands("#$jumpp"), c.chips);
    EXPECT_EQ(sim->CountCommands("#$start"), 3 * c.chips) << "every chip begun is written whole";
    EXPECT_EQ(batch.Counter()->Current, c.current);
    EXPECT_EQ(saves, c.chips);
    EXPECT_FALSE(log.contains("handshaking message is unexpected now")) << Dump().toStdString();
    EXPECT_FALSE(Dump().contains("device failed")) << Dump().toStdString();
    if (c.chips == 2) {
      EXPECT_TRUE(InOrder({"launching app ...", "app launched.", "waiting for device ...", "start downloading ...",
                           "launching app ...", "app launched.", "batch limit reached."}))
          << Dump().toStdString();
    }
    dl.reset();
  }
  batch.SetEnabled(false);
}

TEST_F(SerialDownload, AChipGivenUpBeforeItsEndIsToldInRed) {
  // A chip left in the middle of its second image: the device's failure,
  // naming that image's row, in red, and the row is told.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    QString failure;
  };
  const Case cases[] = {
      {"a chip text in the middle of a page",
       [this] { sim->SendLine("Boot ROM panic"); },
       "device failed: Burn Bin #2 (b.bin) was not done."},
      {"Restart", [this] { dl->SetState(dsWaiting); },
       "device failed: Burn Bin #2 (b.bin) was not done."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    sim->SetPageWriteMs(200);
    std::vector<std::pair<int, QString>> failed;
    Start({{Image("a.bin", Pattern(100, 24)), 0x4000}, {Image("b.bin", Pattern(20000, 25)), 0x8000}});
    dl->OnItemFailed = [&](TDownloader*, int row, const QString& text) { failed.push_back({row, text}); };
    ASSERT_TRUE(WaitLog("page addr = 0xa000, size = 8192")) << Dump().toStdString();
    c.breakIt();
    ASSERT_TRUE(WaitLog(c.failure)) << Dump().toStdString();
    ASSERT_TRUE(WaitLog("waiting for device ...", 2)) << Dump().toStdString();
    EXPECT_EQ(KindOf(c.failure), lkError);
    EXPECT_EQ(log.count(c.failure), 1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, 2);
    EXPECT_EQ(failed[0].second, "ERROR: the last device failed at this image.");
    dl.reset();
  }
}

TEST_F(SerialDownload, RepliesThatAnswerNoCommandAreNotItsResults) {
  // After an Abort the chip still owes the replies to the aborted run's
  // last commands: they come once the next run waits for a chip, and while
  // a launched chip is waited for. None is shown as "ok", none sends or
  // launches anything, and the run goes on as usual.
  announcements = 0;
  const QByteArray a = Pattern(9000, 26);
  Start({{Image("a.bin", a), 0x4000}});
  ASSERT_TRUE(WaitLog("waiting for device ..."));
  for (const char* late : {"#$ack", "#$nak", "#$ulk"}) sim->SendLine(late);
  ASSERT_TRUE(WaitLog("late reply ignored: #$ulk (no command awaits it)")) << Dump().toStdString();
  OnLine = [this](const QString& text) {
    if (text == "launching app ...") sim->SendLine("#$ack");  // one more, inside the launch wait
  };
  sim->Announce();
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
  const QStringList ignored = {"late reply ignored: #$ack (no command awaits it)",
                               "late reply ignored: #$nak (no command awaits it)",
                               "late reply ignored: #$ulk (no command awaits it)"};
  EXPECT_EQ(log.mid(1, 4), QStringList{"waiting for device ..."} + ignored) << Dump().toStdString();
  EXPECT_EQ(KindOf(ignored[0]), lkNotice);
  EXPECT_EQ(log.count(ignored[0]), 2) << Dump().toStdString();
  EXPECT_EQ(log.count("waiting for device ..."), 1);
  // Two pages, each acknowledged twice, and the entry address: five "ok".
  EXPECT_EQ(log.count("ok"), 5) << Dump().toStdString();
  EXPECT_EQ(sim->CountCommands("#$jumpp"), 1);
  EXPECT_EQ(sim->CountCommands("#$start"), 2);
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
}

TEST_F(SerialDownload, LockedChip) {
  struct Case { const char* name; bool unlock; bool protect; };
  const Case cases[] = {{"refused without unlock", false, false}, {"unlocked, written and locked again", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    sim->SetLocked(true);
    ops.ReadProtection()->SetUnlockBeforeDownload(c.unlock);
    ops.ReadProtection()->SetEnabled(c.protect);
    const QByteArray a = Pattern(4000, 11);
    Start({{Image("a.bin", a), 0x4000}});
    if (!c.unlock) {
      ASSERT_TRUE(WaitLog("flash is locked")) << Dump().toStdString();
      ASSERT_TRUE(WaitLog("waiting for device ...", 2));
      EXPECT_EQ(KindOf("flash is locked"), 1);
      EXPECT_EQ(sim->CountCommands("#$start"), 0);
      EXPECT_EQ(sim->CountCommands("#$unlck"), 0);
    } else {
      ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
      EXPECT_TRUE(log.contains("unlock ..."));
      EXPECT_TRUE(log.contains("enable read protection ..."));
      EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
      EXPECT_TRUE(sim->Locked());
    }
    dl.reset();
  }
}

TEST_F(SerialDownload, VerifyOnlySendsNoPageCommands) {
  const QByteArray a = Pattern(9000, 12);
  sim->WriteFlash(0x4000, std::vector<uint8_t>(a.begin(), a.end()));
  ops.SetDownload(false);
  Start({{Image("a.bin", a), 0x4000}});
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  EXPECT_TRUE(log.contains("verification ok."));
  EXPECT_EQ(sim->CountCommands("#$start"), 0);
  EXPECT_EQ(sim->CountCommands("#$readd"), 2);
}

TEST_F(SerialDownload, PortThatDoesNotExist) {
  port.SetPort("COM3");
  Start({});
  EXPECT_EQ(dl->State, dsClosed);
  EXPECT_TRUE(log.contains("Failed to open UART port COM3.\n\nPlease check UART configuration.")) << Dump().toStdString();
  EXPECT_EQ(KindOf("Failed to open UART port COM3.\n\nPlease check UART configuration."), 0);
  const int at = log.indexOf("Failed to open UART port COM3.\n\nPlease check UART configuration.");
  ASSERT_LT(at + 1, log.size()) << Dump().toStdString();
  EXPECT_TRUE(log[at + 1].startsWith("COM3: ")) << Dump().toStdString();
  EXPECT_TRUE(log[at + 1].endsWith(" (serial ports here are device names such as /dev/ttyUSB0)")) << Dump().toStdString();
}

TEST_F(SerialDownload, UnexpectedAnnouncementAndChipTextAbandonTheChip) {
  announcements = 0;
  sim->SilentFrom("#$state");
  Start({{Image("a.bin", Pattern(100, 13)), 0x4000}});
  ASSERT_TRUE(WaitLog("waiting for device ..."));
  sim->Announce();
  ASSERT_TRUE(WaitState(dsWorking));
  sim->Announce();  // a second announcement while working
  ASSERT_TRUE(WaitLog("handshaking message is unexpected now")) << Dump().toStdString();
  ASSERT_TRUE(WaitState(dsWaiting));
  sim->SilentFrom("#$state");  // the chip keeps the host waiting in state 2
  dl->Force();
  ASSERT_TRUE(WaitState(dsWorking));
  sim->SendLine("Boot ROM panic");
  ASSERT_TRUE(WaitLog("Boot ROM panic"));
  EXPECT_EQ(KindOf("Boot ROM panic"), 1);
  ASSERT_TRUE(WaitState(dsWaiting));
}

// The chip greets twice at once (its reset bounced): the second greeting
// comes while the lock query that the first began is unanswered. The chip
// is given up as for any greeting while working, but its answer to the
// query, when it comes before the query's time-out, takes it in work again
// without asking again; an answer after the time-out is late and starts
// nothing.
TEST_F(SerialDownload, AChipThatGreetsTwiceAtOnceIsDownloadedOnItsLockAnswer) {
  struct Case {
    const char* name;
    int answerAfterMs;  // how long the chip takes to answer the lock query
    bool goesOn;
  };
  const Case cases[] = {{"answered at once", 0, true}, {"answered after the query's time-out", 700, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSim();
    announcements = 0;
    port.SetTimeout(300);
    if (c.answerAfterMs) sim->SlowDown("#$state", c.answerAfterMs);
    const QByteArray a = Pattern(9000, 31);
    Start({{Image("a.bin", a), 0x4000}});
    ASSERT_TRUE(WaitLog("waiting for device ...")) << Dump().toStdString();
    sim->Announce();
    sim->Announce();
    ASSERT_TRUE(WaitLog("handshaking message is unexpected now")) << Dump().toStdString();
    if (c.goesOn) {
      ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
      ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
      EXPECT_EQ(ToBytes(sim->ReadFlash(0x4000, size_t(a.size()))), a);
      EXPECT_TRUE(InOrder({"handshaking message is unexpected now", "waiting for device ...", "flash is not locked",
                           "start downloading ...", "verification ok.", "app launched."}))
          << Dump().toStdString();
      EXPECT_EQ(sim->CountCommands("#$state"), 1) << "the answer in hand is not asked for again";
      EXPECT_EQ(log.count("start downloading ..."), 1) << Dump().toStdString();
    } else {
      ASSERT_TRUE(WaitLog("late reply ignored: #$ulk (no command awaits it)")) << Dump().toStdString();
      Pump(300);
      EXPECT_EQ(dl->State, dsWaiting) << Dump().toStdString();
      EXPECT_EQ(sim->CountCommands("#$start"), 0);
      EXPECT_FALSE(log.contains("flash is not locked")) << Dump().toStdString();
      dl->SetActive(false);
    }
  }
}

TEST_F(SerialDownload, ALateReplyOfAnAbortedRunIsNoAnswerOfTheNext) {
  // A run is aborted while the chip writes a page; the chip is still busy
  // with it when the next run asks for the lock state, so that the query
  // waits behind that page. The page's "#$ack" comes first: it answers no
  // command of the new run, and is logged as late; the new run goes on with
  // the answer to its query as on a quiet chip.
  const QByteArray a = Pattern(20000, 21);
  sim->HoldUntil("data", "#$state");
  Start({{Image("a.bin", a), 0x20000}});
  ASSERT_TRUE(WaitFor([&] { return sim->Holding(); })) << Dump().toStdString();  // the page's data came
  dl->SetActive(false);
  ASSERT_TRUE(WaitIdle());
  announcements = 0;
  Start({{Image("a.bin", a), 0x20000}});
  ASSERT_TRUE(WaitState(dsWaiting));
  const int from = log.size();
  dl->Force();
  ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(log.mid(from, 4), (QStringList{"check read-protection status ...",
                                            "late reply ignored: #$ack (no command awaits it)", "flash is not locked",
                                            "start downloading ..."}))
      << Dump().toStdString();
  EXPECT_FALSE(log.mid(from).contains("device failed: Burn Bin #1 (a.bin) was not done.")) << Dump().toStdString();
  QStringList tags;
  for (const auto& c : sim->Commands()) tags << QString::fromStdString(bootsim::Describe(c));
  EXPECT_EQ(tags.mid(0, 4), (QStringList{"#$state", "#$start 0x20000 8192", "#$state", "#$start 0x20000 8192"}))
      << tags.join(", ").toStdString();
  EXPECT_EQ(ToBytes(sim->ReadFlash(0x20000, size_t(a.size()))), a);
}

TEST_F(SerialDownload, ALateRefusalOfAChipGivenUpSendsNothing) {
  // The chip is given up while it still owes the answer to a page command
  // (Restart, or a time-out in batch mode); its late "#$nak" must not send
  // the page again while the downloader waits for the next chip, which is
  // then written as usual.
  struct Case {
    const char* name;
    bool restart;  // otherwise the operation times out
  };
  for (const Case c : {Case{"Restart", true}, Case{"a time-out in batch mode", false}}) {
    SCOPED_TRACE(c.name);
    NewSim();
    announcements = 1;
    batch.SetEnabled(!c.restart);
    port.SetTimeout(c.restart ? 10000 : 300);
    const QByteArray a = Pattern(9000, 22);
    sim->SilentFrom("#$start");
    Start({{Image("a.bin", a), 0x20000}});
    ASSERT_TRUE(WaitFor([&] { return sim->CountCommands("#$start") == 1; })) << Dump().toStdString();
    if (c.restart)
      dl->SetState(dsWaiting);
    else
      ASSERT_TRUE(WaitLog("operation timeout")) << Dump().toStdString();
    ASSERT_TRUE(WaitLog("waiting for device ...", 2)) << Dump().toStdString();
    sim->SendLine("#$nak");  // the refusal it owed
    sim->Announce();
    ASSERT_TRUE(WaitLog("app launched.")) << Dump().toStdString();
    EXPECT_FALSE(log.contains("operation failed, retry")) << Dump().toStdString();
    EXPECT_EQ(log.count("page addr = 0x20000, size = 8192"), 2) << Dump().toStdString();
    EXPECT_EQ(ToBytes(sim->ReadFlash(0x20000, size_t(a.size()))), a);
    dl->SetActive(false);
    ASSERT_TRUE(WaitIdle());
  }
  batch.SetEnabled(false);
}

// The sweep below runs a sample in CI and every case from the sweep script.
bool FullSweep() { return qEnvironmentVariable("FLASHGATE_SWEEP") == "full"; }

// A run that takes no reply for an answer that is none: from its first
// command on, what it logs and sends is what a run on a quiet chip logs and
// sends (the launch left out, to keep the runs short). Empty when that
// holds, else what differs.
QStringList CleanRunFaults(const QStringList& log, const QList<int>& kinds, int from,
                           const std::vector<bootsim::Command>& sent, const QByteArray& image,
                           const bootsim::BootSim& sim) {
  QStringList faults;
  int oks = 0;
  for (int i = from; i < log.size(); ++i) {
    const QString& line = log[i];
    if (line == "ok") ++oks;
    for (const char* wrong : {"unexpected response", "device failed", "operation failed, retry", "handshaking message",
                              "operation timeout", "too many errors", "verification failed"})
      if (line.startsWith(wrong)) faults << line;
    if (kinds[i] == lkWarning && line != "waiting for device ...") faults << "chip text: " + line;
  }
  QStringList tags;
  int acked = 0;
  for (const bootsim::Command& c : sent) {
    tags << QString::fromStdString(bootsim::Describe(c));
    if (c.tag == "#$start") acked += 2;  // the command and its data frame
    if (c.tag == "#$unlck" || c.tag == "#$setja" || c.tag == "#$lockk") ++acked;
  }
  if (oks != acked) faults << QStringLiteral("%1 \"ok\" for %2 acknowledged commands").arg(oks).arg(acked);
  QStringList expected = {"#$state", "#$start 0x4000 8192", "#$start 0x6000 808", "#$readd 0x4000",
                          "#$readd 0x6000", "#$setja 0x4000", "#$lockk"};
  if (tags.value(1) == "#$unlck") expected.insert(1, "#$unlck");
  if (tags != expected) faults << "sent " + tags.join(", ");
  if (ToBytes(sim.ReadFlash(0x4000, size_t(image.size()))) != image) faults << "the flash differs";
  return faults;
}

// Generator: a run is aborted while the chip is busy with one of its
// commands, and the chip answers it while the port is closed, while the
// next run waits for a chip, or once the next run's first command waits
// behind it (also behind a second run aborted the same way). One rule over
// all of it: nothing the aborted runs were sent is taken as an answer of
// the run that follows. (A page command is not among them: a chip that has
// acknowledged one takes what comes next for the page's data, and only a
// reset brings it back.)
TEST_F(SerialDownload, NothingAnAbortedRunWasSentIsTakenAsAnAnswerOfTheNext) {
  ops.SetLaunchApp(false);
  ops.ReadProtection()->SetEnabled(true);
  ops.ReadProtection()->SetUnlockBeforeDownload(true);
  port.SetTimeout(4000);
  const QByteArray image = Pattern(9000, 55);
  const int busyMs = 400;
  enum When { WhileClosed, WhileWaiting, BehindTheNext, BehindTwo };
  const char* const whenNames[] = {"while the port is closed", "while the next run waits", "behind the next run's query",
                                   "behind two aborted runs' queries"};
  int cases = 0, failed = 0, index = 0;
  for (const char* tag : {"#$state", "#$unlck", "data", "#$readd", "#$setja", "#$lockk"})
    for (When when : {WhileClosed, WhileWaiting, BehindTheNext, BehindTwo}) {
      if (!FullSweep() && index++ % 8 != 0) continue;
      ++cases;
      const std::string name = std::string(tag) + " answered " + whenNames[when];
      NewSim();
      sim->SetLocked(true);
      sim->SlowDown(tag, busyMs);
      // The aborted run, up to the command the chip is busy with.
      Start({{Image("a.bin", image), 0x4000}});
      const bool sent = WaitFor(
          [&] { return std::string(tag) == "data" ? log.count("ok") >= 2 : sim->CountCommands(tag) >= 1; }, 10000);
      dl->SetActive(false);
      if (!sent || !WaitIdle()) {
        ++failed;
        ADD_FAILURE() << name << ": the aborted run did not get there\n" << Dump().toStdString();
        continue;
      }
      announcements = 0;
      if (when == WhileClosed) Pump(busyMs + 200);
      auto next = [&] {
        Start({{Image("a.bin", image), 0x4000}});
        EXPECT_TRUE(WaitState(dsWaiting));
      };
      next();
      if (when == WhileWaiting) Pump(busyMs + 200);
      if (when == BehindTwo) {  // its query waits behind the busy chip, and it is aborted too
        dl->Force();
        Pump(50);
        dl->SetActive(false);
        WaitIdle();
        next();
      }
      const int from = log.size();
      dl->Force();
      WaitFor([&] { return dl->State == dsClosed; }, 20000);
      // What the chip did for the last run: the commands after the last
      // aborted run's query, or after the command it was busy with.
      const std::vector<bootsim::Command> all = sim->Commands();
      auto first = all.end();
      while (first != all.begin() && (first - 1)->tag != "#$state") --first;
      const QStringList faults = CleanRunFaults(log, kinds, from, {first - 1, all.end()}, image, *sim);
      if (!faults.isEmpty()) {
        ++failed;
        ADD_FAILURE() << name << ": " << faults.join("; ").toStdString() << "\n" << Dump().toStdString();
      }
    }
  printf("late reply sweep across runs: %d cases, %d failed\n", cases, failed);
}

// Generator: a reply of every kind the step in work does not ask for comes
// at every step of a run, just before the chip's answer. One rule: it is
// logged as a late reply and the run goes on as on a quiet chip. (A
// page's read-back is not among the steps: its 8192 bytes are taken as they
// come.)
TEST_F(SerialDownload, AReplyOfAnotherKindThanTheStepAsksForIsLate) {
  ops.SetLaunchApp(false);
  ops.ReadProtection()->SetEnabled(true);
  ops.ReadProtection()->SetUnlockBeforeDownload(true);
  const QByteArray image = Pattern(9000, 56);
  int cases = 0, failed = 0;
  for (const char* step : {"#$state", "#$unlck", "#$start", "data", "#$setja", "#$lockk"})
    for (const char* reply : {"#$ack", "#$nak", "#$lck", "#$ulk"}) {
      const bool asked = (std::string(step) == "#$state") == (reply == std::string("#$lck") || reply == std::string("#$ulk"));
      if (asked) continue;
      ++cases;
      NewSim();
      sim->SetLocked(true);
      sim->SendBefore(step, std::string(reply) + "\r\n");
      Start({{Image("a.bin", image), 0x4000}});
      WaitFor([&] { return dl->State == dsClosed; }, 20000);
      QStringList faults = CleanRunFaults(log, kinds, 0, sim->Commands(), image, *sim);
      if (log.count(QStringLiteral("late reply ignored: %1 (no command awaits it)").arg(reply)) != 1)
        faults << "not logged once as late";
      if (!faults.isEmpty()) {
        ++failed;
        ADD_FAILURE() << reply << " before the answer to " << step << ": " << faults.join("; ").toStdString() << "\n"
                      << Dump().toStdString();
      }
    }
  printf("stray reply sweep: %d cases, %d failed\n", cases, failed);
}

// A flash read-out on the simulator's port; the chip announces itself once
// the dumper waits for it, and a finished read-out closes the port.
class FlashDump : public testing::Test {
protected:
  void SetUp() override {
    port.SetPort(QString::fromStdString(sim.PtyPath()));
    dumper.OnLog = [this](TFlashDumper*, const QString& text, int kind) {
      log << text;
      kinds << kind;
      if (text == "waiting for device ...") announce();
    };
    dumper.OnDone = [this](TFlashDumper* d) {
      ++done;
      d->SetActive(false);
    };
  }

  bool Start(int32_t address, int32_t pages) {
    dumper.ApplyPortSettings(port);
    return dumper.Start(address, pages, &out);
  }

  bootsim::BootSim sim;
  TPortSettings port;
  TFlashDumper dumper;
  std::function<void()> announce = [this] { sim.Announce(); };
  TMemoryStream out;
  QStringList log;
  QList<int> kinds;
  int done = 0;
};

TEST_F(FlashDump, TwoPagesIntoAFile) {
  QByteArray content = Pattern(16384, 14);
  sim.WriteFlash(0x4000, std::vector<uint8_t>(content.begin(), content.end()));
  std::vector<int> pages;
  dumper.OnProgress = [&](TFlashDumper*, int page, qint64) { pages.push_back(page); };
  ASSERT_TRUE(Start(0x4000, 2));
  ASSERT_TRUE(WaitFor([&] { return done == 1; })) << log.join("\n").toStdString();
  EXPECT_EQ(out.Bytes, content);
  EXPECT_EQ(log, (QStringList{"Port " + port.Port() + " opened", "waiting for device ...",
                              "check read-protection status ...", "flash is not locked", "start dumping...",
                              "read page, addr = 0x4000", "read page, addr = 0x6000", "complete",
                              "closed with reason ccShutdown"}));
  EXPECT_EQ(pages, (std::vector<int>{0, 1, 2}));
  QStringList tags;
  for (const auto& c : sim.Commands()) tags << QString::fromStdString(bootsim::Describe(c));
  EXPECT_EQ(tags, (QStringList{"#$state", "#$readd 0x4000", "#$readd 0x6000"}));
  QTemporaryDir dir;
  WriteBinFile(dir.filePath("dump.bin"), out.Bytes);
  EXPECT_EQ(ReadFile(dir.filePath("dump.bin")), content);
  EXPECT_FALSE(dumper.IsActive());
}

TEST_F(FlashDump, PortThatDoesNotExist) {
  port.SetPort("COM3");
  EXPECT_FALSE(Start(0x4000, 2));
  EXPECT_EQ(dumper.State, dsClosed);
  ASSERT_EQ(log.size(), 2) << log.join("\n").toStdString();
  EXPECT_EQ(log[0], "Failed to open UART port COM3.\n\nPlease check UART configuration.");
  // The platform's reason follows, without the serial downloader's hint on device names.
  EXPECT_TRUE(log[1].startsWith("COM3: ")) << log[1].toStdString();
  EXPECT_FALSE(log[1].contains("device names")) << log[1].toStdString();
  EXPECT_EQ(kinds, (QList<int>{0, 0}));
}

TEST_F(FlashDump, LockedChipEndsAtOnce) {
  sim.SetLocked(true);
  announce = [this] { sim.AnnounceAfterNoise("x"); };
  ASSERT_TRUE(Start(0x4000, 2));
  ASSERT_TRUE(WaitFor([&] { return done == 1; })) << log.join("\n").toStdString();
  EXPECT_TRUE(log.contains("flash is locked"));
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(sim.CountCommands("#$readd"), 0);
}

}  // namespace
