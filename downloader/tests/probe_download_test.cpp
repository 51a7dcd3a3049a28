// The probe downloader end to end, through libdapbridge.so and its
// simulated target: probe choice, the wait for the target, the images, the
// Alder special page and the failures on the way.
#include "probe_support.h"

#include <QDir>

using namespace probetest;

namespace {

// Builds a 32-bit word from four bytes, with the lowest address as the least significant byte. The
// loop starts at offset+3 and shifts each earlier byte in below it, so bytes 78 56 34 12 give
// 0x12345678. Nothing checks bounds: offset+3 must lie inside b.
uint32_t WordAt(const QByteArray& b, int offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[offset + i]);
  return v;
}

// Runs three cases over two images, one at 0x4000 and one at 0x10000. Each case checks both images
// and the 0x2000-byte special page at 0x86000, which PresetFlash fills with Pattern(0x2000, 99)
// before each case.
TEST_F(ProbeDownload, ImagesLandVerifyAndTheSpecialPageIsPatched) {
  // The special page starts with other content; only the words asked for change.
  struct Case {
    const char* name;
    const char* entry;
    bool protect;
    bool pageWritten;
  };
  // Every case runs through to "done."; the cases differ only in the entry word and the protection
  // word of the page.
  const Case cases[] = {
      {"entry in flash", "0x6000", false, true},
      {"entry in RAM: the page goes back unchanged", "0x20000100", false, true},
      {"read protection with the entry", "0x4000", true, true},
  };
  const QByteArray a = Pattern(20000, 1), b = Pattern(300, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    progress.clear();
    // Flash and scenario are set up again per case, so one case's page or faults do not carry into
    // the next.
    PresetFlash();
    Scenario();
    ops.SetEntryAddress()->SetAddress(c.entry);
    ops.ReadProtection()->SetEnabled(c.protect);
    Start({{Image("a.bin", a), 0x4000}, {Image("b.bin", b), 0x10000}});
    ASSERT_TRUE(WaitLog("done.")) << Dump().toStdString();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Flash(0x4000, a.size()), a);
    EXPECT_EQ(Flash(0x10000, b.size()), b);

    // The expected page is rebuilt from the preset pattern. The entry goes at offset 0x1FFC only
    // when it lies in flash, so the RAM entry 0x20000100 leaves the page as it was. The protection
    // marker goes at 0x1FF0 only when read protection is on. Both words are copied in the host's
    // byte order.
    QByteArray page = Pattern(0x2000, 99);
    const uint32_t entry = uint32_t(ParseNumber(c.entry));
    if (MemClassOf(entry) == mcFlash) page.replace(0x1FFC, 4, QByteArray(reinterpret_cast<const char*>(&entry), 4));
    if (c.protect) {
      const uint32_t marker = TDownloaderDAPLinkAlder::DefaultReadProtectionMarker;
      page.replace(0x1FF0, 4, QByteArray(reinterpret_cast<const char*>(&marker), 4));
    }
    EXPECT_EQ(Flash(0x86000, 0x2000), page);

    EXPECT_TRUE(InOrder({"waiting for target device", "flash algorithm for alder loaded", "start downloading ...",
                         "downloading: a.bin", "complete", "verifying: a.bin", "verification ok.", "downloading: b.bin",
                         "verification ok.", "download complete", "launching app ...", "done."}))
        << Dump().toStdString();
    EXPECT_EQ(KindOf("waiting for target device"), lkWarning);
    EXPECT_EQ(KindOf("done."), lkSuccess);
    EXPECT_EQ(KindOf("flash algorithm for alder loaded"), lkProgress);
    // The boot code reports the page from the firmware's own thread.
    const QString boot = QString::asprintf("sim: boot: entry 0x%08X, read protection word 0x%08X",
                                           WordAt(page, 0x1FFC), WordAt(page, 0x1FF0));
    EXPECT_TRUE(WaitLog(boot)) << boot.toStdString() << "\n" << Dump().toStdString();
    EXPECT_FALSE(log.contains("error")) << Dump().toStdString();
    // Progress reached each image's end, on its own row.
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(1, qint64(a.size()))), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(2, qint64(b.size()))), progress.end());
    for (const auto& [row, pos] : progress) EXPECT_TRUE(row == 1 || row == 2) << "the special page has no row";
    EXPECT_EQ(states.back(), dsClosed);
    // Destroying the downloader here lets the next case's Start create a fresh one.
    dl.reset();
  }
}

// The second row targets 0x20000000, a RAM address. The refusal must come before any write, so
// neither a "downloading:" line nor the simulator's flash file may exist.
TEST_F(ProbeDownload, ARamRowIsRefusedBeforeAnythingIsWritten) {
  Scenario();
  Start({{Image("a.bin", Pattern(100, 3)), 0x4000}, {Image("r.bin", Pattern(100, 4)), 0x20000000}});
  ASSERT_TRUE(WaitLog("Not supported: downloading to RAM")) << Dump().toStdString();
  EXPECT_EQ(KindOf("Not supported: downloading to RAM"), lkError);
  EXPECT_EQ(dl->State, dsClosed);
  EXPECT_FALSE(Dump().contains("downloading:"));
  EXPECT_FALSE(QFile::exists(FlashFile())) << "no flash was written";
}

// The port text chooses among the probes. When it names a serial, the whole text becomes
// PortFilter; a bare "DAPLink", in either case, leaves the filter empty.
TEST_F(ProbeDownload, ThePortTextChoosesTheProbe) {
  struct Case {
    const char* port;
    QString scenario;
    QString filter;
    QStringList lines;  // what the log shows after "waiting..." would
  };
  // Two [probe] sections make the simulator offer two probes. Without a serial this gives the
  // "multiple" warning, then one progress line per probe. An empty scenario offers none.
  const QString two = "[probe]\nrtt = none\n[probe]\nrtt = none\n";
  const QString multiple = "multiple DAPLink devices found. specify the one in Port settings.";
  const Case cases[] = {
      {"DAPLink", two, "", {multiple, "SIM00001 DAPLink CMSIS-DAP (simulated)", "SIM00002 DAPLink CMSIS-DAP (simulated)"}},
      {"daplink", two, "", {multiple, "SIM00001 DAPLink CMSIS-DAP (simulated)", "SIM00002 DAPLink CMSIS-DAP (simulated)"}},
      {"DAPLink SIM00002", two, "DAPLink SIM00002", {"waiting for target device", "done."}},
      {"DAPLink", "", "", {"DAPLink device not found."}},
  };
  // With download, verification and entry all off, Start needs no image, and a run ends soon after
  // the target answers.
  ops.SetDownload(false);
  ops.VerifyDownload()->SetEnabled(false);
  ops.SetEntryAddress()->SetEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    log.clear();
    kinds.clear();
    WriteScenario(c.scenario);
    port.SetPort(c.port);
    Start({});
    EXPECT_EQ(dl->PortFilter, c.filter);
    // The test waits for the last expected line and then for idle, so the whole sequence is in the
    // log before InOrder checks it.
    ASSERT_TRUE(WaitLog(c.lines.last())) << Dump().toStdString();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(InOrder(c.lines)) << Dump().toStdString();
    if (c.lines.first() == multiple) {
      EXPECT_EQ(KindOf(multiple), lkWarning);
      EXPECT_EQ(KindOf(c.lines[1]), lkProgress);
      EXPECT_EQ(dl->DeviceList.size(), 2);
    }
    if (c.scenario.isEmpty()) {
      EXPECT_EQ(KindOf(c.lines.first()), lkError);
    }
    dl.reset();
  }
}

TEST_F(ProbeDownload, ATimeoutOf200msPollsTheTargetFiveTimes) {
  // The target answers from the poll after the failing ones: the fifth poll
  // is the last.
  struct Case { int failingPolls; bool batchOn; const char* end; };
  // The first failingPolls polls fail. With four, the fifth poll answers and the run ends in
  // "done."; with five, every allowed poll fails. count=0 describes a target that never answers,
  // which is used here to check the batch-mode retry.
  const Case cases[] = {{4, false, "done."}, {5, false, "timed out"}, {0, true, "timed out"}};
  port.SetTimeout(200);
  ops.SetDownload(false);
  ops.VerifyDownload()->SetEnabled(false);
  ops.SetEntryAddress()->SetEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingPolls);
    log.clear();
    kinds.clear();
    batch.SetEnabled(c.batchOn);
    Scenario(QStringLiteral("fail = dap_enable count=%1\n").arg(c.failingPolls));
    Start({});
    // TargetTimeout is expected to be 500 in every case, whatever the 200 ms port timeout and the
    // batch setting.
    EXPECT_EQ(dl->TargetTimeout, 500);
    ASSERT_TRUE(WaitLog(c.end)) << Dump().toStdString();
    if (c.batchOn) {
      // A target that never answers: in batch mode the probe waits again.
      EXPECT_EQ(KindOf("timed out"), lkError);
      // A second "waiting for target device" shows batch mode has started over. The state stays
      // dsWorking, so the test must switch the downloader off itself before waiting for idle.
      ASSERT_TRUE(WaitLog("waiting for target device", 2)) << Dump().toStdString();
      EXPECT_EQ(dl->State, dsWorking);
      dl->SetActive(false);
    }
    ASSERT_TRUE(WaitIdle());
    dl.reset();
  }
}

// The second Start argument is the chip family key. An unknown key is logged as unknown, and then
// the preparation fails with an error.
TEST_F(ProbeDownload, AnUnknownFamilyKeyFailsThePreparation) {
  Scenario();
  Start({{Image("a.bin", Pattern(100, 5)), 0x4000}}, "oak");
  ASSERT_TRUE(WaitLog("failed to prepare flash algo for `oak`")) << Dump().toStdString();
  EXPECT_EQ(KindOf("failed to prepare flash algo for `oak`"), lkError);
  EXPECT_TRUE(InOrder({"unknown chip family `oak`", "failed to prepare flash algo for `oak`"})) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
}

TEST_F(ProbeDownload, FailuresOfTheTransfers) {
  struct Case {
    const char* name;
    QString faults;
    const char* entry;
    bool redownload, batchOn;
    QStringList lines;
    int again;
  };
  const QString mismatch = "data mismatch at file offset 0x0, load address 0x4000";
  // With download again on, a read-back that never matches gives the first download plus five
  // more: six "complete" lines and one give-up. With it off, the first mismatch closes the run.
  // Each later case puts one fault on one step.
  const Case cases[] = {
      {"a read-back that never matches: five downloads again, then abort",
       "corrupt = dap_read_memory value=0x12345678 count=0",
       "0x4000",
       true,
       false,
       {mismatch, "verification failed, data saved to: a.bin.verify", "download again", "too many errors. aborting..."},
       5},
      {"a mismatch without download again closes",
       "corrupt = dap_read_memory value=0x12345678 count=0",
       "0x4000",
       false,
       false,
       {"verification failed, data saved to: a.bin.verify"},
       0},
      {"a failed read", "fail = dap_read_memory", "0x4000", true, false, {"verifying: a.bin", "error"}, 0},
      {"the special page cannot be read",
       "fail = dap_read_memory addr=0x86000",
       "0x4000",
       true,
       false,
       {"download complete", "failed to read special page"},
       0},
      {"the unchanged page cannot be written back",
       "fail = dap_download_data addr=0x86000",
       "0x20000000",
       true,
       false,
       {"download complete", "failed to write special page"},
       0},
      {"a failed reset is reported, and no success",
       "fail = dap_reset_and_run code=5",
       "0x4000",
       true,
       false,
       {"launching app ...", "error 5", "reset and run failed: the application was not started."},
       0},
      {"batch mode ends after one target", "", "0x4000", true, true, {"done.", "not supported: batch mode."}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    kinds.clear();
    Scenario(c.faults);
    ops.VerifyDownload()->SetRedownloadOnFailure(c.redownload);
    ops.SetEntryAddress()->SetAddress(c.entry);
    batch.SetEnabled(c.batchOn);
    const QString file = Image("a.bin", Pattern(10000, 6));
    // Removing a stale ".verify" file keeps a previous case's saved read-back from passing the
    // content check below.
    QFile::remove(file + ".verify");
    Start({{file, 0x4000}});
    ASSERT_TRUE(WaitLog(c.lines.last())) << Dump().toStdString();
    ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
    EXPECT_TRUE(InOrder(c.lines)) << Dump().toStdString();
    // The expected kind follows from the last line: success for "done.", warning for the give-up,
    // and error for every other ending, including "not supported: batch mode.".
    EXPECT_EQ(KindOf(c.lines.last()), c.lines.last() == "done." ? lkSuccess
                                      : c.lines.last() == "too many errors. aborting..." ? lkWarning
                                                                                         : lkError);
    // Each download ends with "complete" and each download again is
    // announced; the sixth failed verification gives up without one.
    EXPECT_EQ(log.count("complete"), 1 + c.again);
    EXPECT_EQ(log.count("download again"), c.again);
    // The give-up is logged exactly once, and only in the case that downloads again.
    EXPECT_EQ(log.count("too many errors. aborting..."), c.again ? 1 : 0);
    if (c.again) {
      // The give-up follows directly on the sixth failed verification, with no "download again"
      // line between them.
      EXPECT_EQ(log.value(log.indexOf("too many errors. aborting...") - 1),
                "verification failed, data saved to: a.bin.verify");
    }
    // A run that failed anywhere must not log "done.".
    EXPECT_EQ(log.contains("done."), c.lines.contains("done.")) << "no success after a failure";
    if (log.contains(mismatch)) {
      // The saved read-back holds the corrupted value 0x12345678, least significant byte first, so
      // its first four bytes are 78 56 34 12.
      EXPECT_EQ(ReadFile(file + ".verify").left(4), QByteArray("\x78\x56\x34\x12", 4));
    }
    dl.reset();
  }
}

// Every pairing of Download and batch mode meets a read-back that never matches. rounds is 6 with
// Download (the first write plus five again) and 1 without.
TEST_F(ProbeDownload, AReadBackThatDiffersFailsTheTargetOnce) {
  // With Download the image is written again five times, without it nothing
  // is written; then the target is given up once. In batch mode the probe
  // waits for that target to go before it waits for the next one.
  struct Case { bool download, batchOn; };
  const QString next = "waiting for the next target device";
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(QStringLiteral("download %1, batch %2").arg(c.download).arg(c.batchOn).toStdString());
    log.clear();
    kinds.clear();
    PresetFlash();
    Seat("1");
    Scenario("corrupt = dap_read_memory value=0x12345678 count=0\n", TargetFileLine());
    ops.SetDownload(c.download);
    batch.SetEnabled(c.batchOn);
    const QByteArray image = Pattern(10000, 11);
    Start({{Image("a.bin", image), 0x4000}});
    const int rounds = c.download ? 6 : 1;
    if (c.batchOn) {
      ASSERT_TRUE(WaitLog(next)) << Dump().toStdString();
      EXPECT_EQ(KindOf(next), lkWarning);
      // The failed target stays on the probe for a while: it is not taken again.
      Pump(300);
      EXPECT_EQ(dl->State, dsWorking);
      Seat("");
      ASSERT_TRUE(WaitLog("waiting for target device", 2)) << Dump().toStdString();
      EXPECT_TRUE(InOrder({"verification failed, data saved to: a.bin.verify", next, "waiting for target device"}))
          << Dump().toStdString();
      dl->SetActive(false);
    }
    ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
    EXPECT_EQ(log.count("verifying: a.bin"), rounds) << Dump().toStdString();
    EXPECT_EQ(log.count("verification failed, data saved to: a.bin.verify"), rounds);
    EXPECT_EQ(log.count("too many errors. aborting..."), c.download ? 1 : 0) << Dump().toStdString();
    EXPECT_EQ(log.count(next), c.batchOn ? 1 : 0) << Dump().toStdString();
    // There is exactly one "start downloading ..." in every case: the repeated writes to the same
    // target are not new rounds.
    EXPECT_EQ(log.count("start downloading ..."), 1) << Dump().toStdString();
    EXPECT_FALSE(log.contains("launching app ...")) << Dump().toStdString();
    // The log says what happens: without Download nothing is written again.
    const QString notAgain = "Download is off: the image is not written again.";
    EXPECT_EQ(log.count("download again"), c.download ? 5 : 0) << Dump().toStdString();
    EXPECT_EQ(log.count(notAgain), c.download ? 0 : 1) << Dump().toStdString();
    if (!c.download) {
      EXPECT_EQ(KindOf(notAgain), lkWarning);
      EXPECT_TRUE(InOrder({"verification failed, data saved to: a.bin.verify", notAgain})) << Dump().toStdString();
    }
    // Flash reads the simulator's flash directly, so it shows what was really written despite the
    // corrupted read-back: the image with Download, the erased 0xFF bytes without it.
    if (c.download)
      EXPECT_EQ(Flash(0x4000, image.size()), image);
    else
      EXPECT_EQ(Flash(0x4000, 10000).count(char(0xFF)), 10000) << "nothing written";
    dl.reset();
  }
}

TEST_F(ProbeDownload, AReadBackThatCannotBeSavedStillFailsTheTargetOnce) {
  // The ".verify" file cannot be written (a folder is in its place): one more
  // error line per round; the target is given up once and, in batch mode,
  // the next one is waited for.
  PresetFlash();
  Seat("1");
  Scenario("corrupt = dap_read_memory value=0x12345678 count=0\n", TargetFileLine());
  batch.SetEnabled(true);
  const QString file = Image("a.bin", Pattern(10000, 14));
  // mkpath puts a directory where the ".verify" file would go, so every save of the read-back
  // fails.
  ASSERT_TRUE(QDir().mkpath(file + ".verify"));
  QStringList errors;
  Start({{file, 0x4000}});
  dl->OnError = [&](TDownloader*, const QString& text) { errors << text; };
  ASSERT_TRUE(WaitLog("waiting for the next target device")) << Dump().toStdString();
  Seat("");
  ASSERT_TRUE(WaitLog("waiting for target device", 2)) << Dump().toStdString();
  dl->SetActive(false);
  ASSERT_TRUE(WaitIdle());
  // The folder error must appear only in the log; nothing may arrive at OnError.
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  const QString unable = "unable to write a.bin.verify: it is a folder, not a regular file.";
  // Six rounds, as with Download in the test above, each log the folder error and the "not saved"
  // line.
  EXPECT_EQ(log.count(unable), 6) << Dump().toStdString();
  EXPECT_EQ(log.count("verification failed, data not saved"), 6);
  EXPECT_EQ(KindOf(unable), lkError);
  EXPECT_TRUE(InOrder({"data mismatch at file offset 0x0, load address 0x4000", unable,
                       "verification failed, data not saved", "download again", "too many errors. aborting...",
                       "waiting for the next target device", "waiting for target device"}))
      << Dump().toStdString();
  EXPECT_EQ(log.count("start downloading ..."), 1);
}

TEST_F(ProbeDownload, AFailedTargetHasGoneWhenTheProbeSaysSo) {
  // While the failed target is waited out, a poll that fails with a transfer
  // error is not its leaving; several in a row are, and so is the probe's
  // answer that no target is there. The first poll of target 1 is the one
  // that found it; the waiting polls are the second and later ones.
  struct Case {
    const char* name;
    QString faults;
    bool gone;
  };
  // The faults count target 1's polls. Poll 1 found it, so the waiting starts at poll 2. Polls 3,
  // 5 and 7 each fail alone; count=2 fails polls 3 and 4; count=3 fails polls 3 to 5. Only that
  // last run of failures is taken as the target leaving.
  const Case cases[] = {
      {"three single transfer errors",
       "fail = dap_enable from=3 target=1\nfail = dap_enable from=5 target=1\n"
       "fail = dap_enable from=7 target=1\n",
       false},
      {"two in a row", "fail = dap_enable from=3 count=2 target=1\n", false},
      {"three in a row", "fail = dap_enable from=3 count=3 target=1\n", true},
  };
  ops.SetDownload(false);  // one verification round per target
  batch.SetEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    PresetFlash();
    Seat("1");
    Scenario("corrupt = dap_read_memory value=0x12345678 count=0\n" + c.faults, TargetFileLine());
    Start({{Image("a.bin", Pattern(1000, 15)), 0x4000}});
    ASSERT_TRUE(WaitLog("waiting for the next target device")) << Dump().toStdString();
    if (c.gone) {
      // Taken for gone, and since it still sits there it is taken again.
      ASSERT_TRUE(WaitLog("start downloading ...", 2)) << Dump().toStdString();
      EXPECT_TRUE(InOrder({"waiting for the next target device", "waiting for target device", "start downloading ..."}))
          << Dump().toStdString();
    } else {
      Pump(1500);  // some fifteen polls: past the faults
      // Still one wait and one start: the scattered failures were never taken as the target
      // leaving.
      EXPECT_EQ(log.count("waiting for target device"), 1) << Dump().toStdString();
      EXPECT_EQ(log.count("start downloading ..."), 1) << Dump().toStdString();
      EXPECT_EQ(dl->State, dsWorking);
      Seat("");
      ASSERT_TRUE(WaitLog("waiting for target device", 2)) << Dump().toStdString();
    }
    dl->SetActive(false);
    ASSERT_TRUE(WaitIdle());
    dl.reset();
  }
}

TEST_F(ProbeDownload, TheImagesAreCheckedAgainWhenTheTargetAnswers) {
  // Checked when Start was pressed, the file is rebuilt before the target
  // is put on: it is read and checked again, and written as it is then, or
  // refused, before the flash algorithm is loaded, when it no longer fits.
  struct Case {
    const char* name;
    QByteArray now;
    const char* line;
  };
  const Case cases[] = {
      {"a rebuilt image that fits", Pattern(6000, 17), "done."},
      {"grown past the memory map", Pattern(40000, 18), "Burn Bin #1 (a.bin): ERROR: memory capacity exceeded"},
      {"removed", QByteArray(), "Burn Bin #1 (a.bin): ERROR: file not exists."},
  };
  ops.SetEntryAddress()->SetEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    kinds.clear();
    PresetFlash();
    // The target is off the probe while the image is changed. The check that matters happens when
    // it is seated again.
    Seat("");
    Scenario(QString(), TargetFileLine());
    // The image is 8191 bytes at 0x82000 when Start checks it. Before the target answers, the case
    // replaces it with 6000 or 40000 bytes, or removes it.
    const QString file = Image("a.bin", Pattern(8191, 16));
    std::vector<std::pair<int, TBinCheck>> checks;
    Start({{file, 0x82000}});
    dl->OnItemCheck = [&](TDownloader*, int row, const TBinCheck& check) { checks.push_back({row, check}); };
    if (c.now.isEmpty())
      QFile::remove(file);
    else
      WriteFile(file, c.now);
    Seat("1");
    ASSERT_TRUE(WaitLog(c.line)) << Dump().toStdString();
    ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
    // OnItemCheck is hooked only after Start returns, so the single call it records is the recheck
    // when the target answered, for row 1.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].first, 1);
    if (QByteArray(c.line) == "done.") {
      EXPECT_TRUE(checks[0].second.Valid);
      EXPECT_EQ(Flash(0x82000, c.now.size()), c.now);
    } else {
      EXPECT_FALSE(checks[0].second.Valid);
      EXPECT_EQ(KindOf(c.line), lkError);
      EXPECT_FALSE(log.contains("start downloading ...")) << Dump().toStdString();
      EXPECT_FALSE(log.contains("flash algorithm for alder loaded")) << "refused before the target is prepared";
      // 0x6000 bytes from 0x82000 cover 0x4000 erased bytes of 0xFF, then the preset special page
      // at 0x86000. Any write there would show.
      EXPECT_EQ(Flash(0x82000, 0x6000), QByteArray(0x4000, char(0xFF)) + Pattern(0x2000, 99)) << "nothing written";
    }
    dl.reset();
  }
}

TEST_F(ProbeDownload, RestartGivesUpTheTargetAndWaitsForOneAgain) {
  // The probe has no state of waiting for a chip: Restart starts the round
  // again, still working, once the transfer under way has ended.
  Scenario("", "bandwidth = 16384");
  const QByteArray image = Pattern(16384, 19);
  ops.SetEntryAddress()->SetEnabled(false);
  bool twoAtOnce = false;
  // OnLine sees each log line as it arrives. A wait line while the worker still runs would mean
  // two rounds at once.
  OnLine = [&](const QString& text) {
    if (text == "waiting for target device" && dl && dl->WorkerRunning()) twoAtOnce = true;
  };
  Start({{Image("a.bin", image), 0x4000}});
  // With 16384 bytes at 16384 B/s the transfer takes about a second, so the restart comes while it
  // is under way.
  ASSERT_TRUE(WaitFor([&] { return !progress.empty() && progress.back().second > 0; })) << Dump().toStdString();
  // Asking for dsWaiting does not leave dsWorking: the round starts again inside the working
  // state, and dsWaiting is never reported.
  dl->SetState(dsWaiting);
  EXPECT_EQ(dl->State, dsWorking);
  ASSERT_TRUE(WaitLog("done.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(std::count(states.begin(), states.end(), dsWaiting), 0);
  EXPECT_FALSE(twoAtOnce);
  // There are two waits and two downloads, but only one "complete" and one verification. The first
  // transfer runs to its end unheard; only the second completes.
  EXPECT_EQ(log.count("waiting for target device"), 2) << Dump().toStdString();
  EXPECT_EQ(log.count("downloading: a.bin"), 2) << Dump().toStdString();
  EXPECT_EQ(log.count("complete"), 1) << "the first transfer's end goes unheard";
  EXPECT_EQ(log.count("verification ok."), 1);
  EXPECT_EQ(Flash(0x4000, image.size()), image);
}

TEST_F(ProbeDownload, ATargetGivenUpBeforeItsEndIsToldInRedWithItsRow) {
  // A target left at its second image: the failure names that image's row,
  // in red, and the row is told; the user's Abort says "aborted" instead.
  struct Case {
    const char* name;
    QString faults;
    bool restart;  // Restart while the second image is written
    bool abort;    // Abort then
    QString failure;
  };
  const QString second = "device failed: Burn Bin #2 (b.bin) was not done.";
  const Case cases[] = {
      {"Restart during a transfer", "", true, false, second},
      {"a failed read", "fail = dap_read_memory addr=0x10000", false, false, second},
      {"the special page cannot be read: every image was done", "fail = dap_read_memory addr=0x86000", false, false,
       "device failed."},
      {"Abort during a transfer", "", false, true, "aborted"},
  };
  // Entry 0x6000 lies in flash, so the special page is read and patched after both images.
  ops.SetEntryAddress()->SetAddress("0x6000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    kinds.clear();
    progress.clear();
    Scenario(c.faults, "bandwidth = 65536");
    std::vector<std::pair<int, QString>> failed;
    // b.bin is 32768 bytes at 65536 B/s, about half a second, which leaves time for Restart or
    // Abort while row 2 is written. The 100-byte a.bin is done before that.
    Start({{Image("a.bin", Pattern(100, 30)), 0x4000}, {Image("b.bin", Pattern(32768, 31)), 0x10000}});
    dl->OnItemFailed = [&](TDownloader*, int row, const QString& text) { failed.push_back({row, text}); };
    if (c.restart || c.abort) {
      // Waits until progress has moved on row 2, which shows the second image is under way.
      ASSERT_TRUE(WaitFor([&] { return !progress.empty() && progress.back().first == 2 && progress.back().second > 0; }))
          << Dump().toStdString();
      if (c.restart)
        dl->SetState(dsWaiting);
      else
        dl->Abort();
    }
    ASSERT_TRUE(WaitLog(c.failure)) << Dump().toStdString();
    if (c.restart) {
      ASSERT_TRUE(WaitLog("done.")) << Dump().toStdString();
      EXPECT_TRUE(InOrder({"downloading: b.bin", c.failure, "waiting for target device", "done."}))
          << Dump().toStdString();
    }
    ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
    // The user's Abort is a warning and logs no "device failed" line. Every other give-up is an
    // error, logged once.
    EXPECT_EQ(KindOf(c.failure), c.abort ? lkWarning : lkError);
    EXPECT_EQ(log.count(c.failure), 1) << Dump().toStdString();
    EXPECT_FALSE(c.abort && Dump().contains("device failed")) << Dump().toStdString();
    // Only a failure while an image is unfinished names a row, and row 2 is told through
    // OnItemFailed. The special-page failure comes after every image, so it gives the bare "device
    // failed." and no row.
    if (c.failure == second) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].first, 2);
      EXPECT_EQ(failed[0].second, "ERROR: the last device failed at this image.");
    } else {
      EXPECT_TRUE(failed.empty());
    }
    dl.reset();
  }
}

// In batch mode, a failure at read, preparation or reset is logged once, followed by the wait for
// the target to go, and never by "done.".
TEST_F(ProbeDownload, InBatchModeAnyFailureWaitsForTheTargetToGo) {
  struct Case { const char* name; QString faults; const char* failure; };
  const Case cases[] = {
      {"a failed read", "fail = dap_read_memory count=0", "error"},
      {"a failed preparation", "fail = dap_prepare_downloading count=0", "failed to prepare flash algo for `alder`"},
      {"a failed reset and run", "fail = dap_reset_and_run count=0",
       "reset and run failed: the application was not started."},
  };
  batch.SetEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Seat("1");
    Scenario(c.faults, TargetFileLine());
    Start({{Image("a.bin", Pattern(1000, 13)), 0x4000}});
    ASSERT_TRUE(WaitLog("waiting for the next target device")) << Dump().toStdString();
    // The 300 ms pump keeps the failed target seated for a while before it is removed.
    Pump(300);
    Seat("");
    ASSERT_TRUE(WaitLog("waiting for target device", 2)) << Dump().toStdString();
    EXPECT_TRUE(InOrder({c.failure, "waiting for the next target device", "waiting for target device"}))
        << Dump().toStdString();
    EXPECT_EQ(log.count(c.failure), 1) << Dump().toStdString();
    EXPECT_FALSE(log.contains("done.")) << Dump().toStdString();
    dl->SetActive(false);
    ASSERT_TRUE(WaitIdle());
    dl.reset();
  }
}

TEST_F(ProbeDownload, ABatchOfTwoTargetsWhoseFirstIsBad) {
  // Target 1 reads back wrong, target 2 is good: the first is given up once,
  // the second is taken when the first has gone.
  Seat("1");
  Scenario("corrupt = dap_read_memory value=0x12345678 count=0 target=1\n", TargetFileLine());
  batch.SetEnabled(true);
  const QByteArray image = Pattern(10000, 12);
  Start({{Image("a.bin", image), 0x4000}});
  ASSERT_TRUE(WaitLog("waiting for the next target device")) << Dump().toStdString();
  Seat("");
  ASSERT_TRUE(WaitLog("waiting for target device", 2)) << Dump().toStdString();
  Seat("2");
  ASSERT_TRUE(WaitLog("done.")) << Dump().toStdString();
  ASSERT_TRUE(WaitIdle()) << Dump().toStdString();
  // The log goes through target 1's give-up, its removal, then target 2's full round, and ends
  // with batch mode's "not supported" line.
  EXPECT_TRUE(InOrder({"too many errors. aborting...", "waiting for the next target device", "waiting for target device",
                       "start downloading ...", "downloading: a.bin", "verification ok.", "download complete",
                       "launching app ...", "done.", "not supported: batch mode."}))
      << Dump().toStdString();
  EXPECT_EQ(log.count("too many errors. aborting..."), 1);
  EXPECT_EQ(log.count("downloading: a.bin"), 2) << "once on each target";
  // Target 1 gives six "complete" lines (the first download and five again); target 2 gives one.
  EXPECT_EQ(log.count("complete"), 6 + 1);
  EXPECT_EQ(log.count("verification ok."), 1);
  EXPECT_EQ(Flash(0x4000, image.size()), image);
}

// Start<TDownloaderDAPLink> builds the downloader without the family variant. There, a set entry
// or read protection is refused as an error, and the app is never launched.
TEST_F(ProbeDownload, WithoutTheFamilyVariantEntryAndProtectionAreNotSupported) {
  struct Case { bool entry, protect; const char* line; };
  const Case cases[] = {{true, false, "not supported: set entry"}, {false, true, "not supported: enable read protection"}};
  ops.SetDownload(false);
  ops.VerifyDownload()->SetEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log.clear();
    kinds.clear();
    Scenario();
    ops.SetEntryAddress()->SetEnabled(c.entry);
    ops.ReadProtection()->SetEnabled(c.protect);
    Start<TDownloaderDAPLink>({});
    ASSERT_TRUE(WaitLog(c.line)) << Dump().toStdString();
    EXPECT_EQ(KindOf(c.line), lkError);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(log.contains("launching app ..."));
    dl.reset();
  }
}

}  // namespace
