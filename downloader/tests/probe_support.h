// The probe downloader against libdapbridge's simulated probe: a scenario
// file in a temporary folder, a flash image file to look into, and a
// downloader whose log, states and progress are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>

#include "Async.h"
#include "downloaderdapalder.h"
#include "downloader_fixture.h"

namespace probetest {

using namespace testsupport;

class ProbeDownload : public DownloaderTest {
protected:
  void SetUp() override {
    DownloaderTest::SetUp();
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
  // Targets that come and go: the probe line that names the file, and
  // putting target n on the probe ("" takes it off).
  QString TargetFileLine() const { return "target_file = " + dir.filePath("target"); }
  void Seat(const QString& n) { WriteFile(dir.filePath("target"), n.toUtf8()); }
  // Flash as the simulated target kept it.
  QByteArray Flash(uint32_t address, int size) const { return ReadFile(FlashFile()).mid(qsizetype(address), size); }
  // Flash before the first run: erased, with a recognisable special page.
  void PresetFlash() {
    QByteArray flash(0x88000, char(0xFF));
    flash.replace(0x86000, 0x2000, Pattern(0x2000, 99));
    WriteFile(FlashFile(), flash);
  }

  // Creates the downloader, adds the rows and activates it.
  template <class Downloader = TDownloaderDAPLinkAlder>
  void Start(const std::vector<Row>& rows, const QString& familyKey = "alder") {
    dl = std::make_unique<Downloader>(&ops, &batch);
    dl->ApplyPortSettings(port);
    dl->FamilyKey = familyKey;
    Run(*dl, rows);
  }

  bool WaitIdle() { return WaitFor([&] { return dl->State == dsClosed && !dl->WorkerRunning(); }); }

  std::unique_ptr<TDownloaderDAPLink> dl;
};

}  // namespace probetest
