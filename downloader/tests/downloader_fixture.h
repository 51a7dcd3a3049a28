// What the downloader tests share: the default options (download, verify,
// re-download, entry 0x4000, launch; batch off), image files in a temporary
// folder, and a record of what a downloader reports.
#pragma once

#include <gtest/gtest.h>

#include "downloadbase.h"
#include "meminfo.h"
#include "support.h"

namespace testsupport {

class DownloaderTest : public testing::Test {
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
  }

  QString Image(const QString& name, const QByteArray& bytes) {
    const QString p = dir.filePath(name);
    WriteFile(p, bytes);
    return p;
  }

  struct Row { QString file; uint32_t address; };

  // Records what the downloader reports (OnLine sees each log line after it
  // is recorded), gives it the rows as items 1, 2, ... and activates it.
  void Run(TDownloader& dl, const std::vector<Row>& rows) {
    dl.OnLog = [this](TDownloader*, const QString& text, int kind) {
      log << text;
      kinds << kind;
      if (OnLine) OnLine(text);
    };
    dl.OnStateChange = [this](TDownloader*, int s) { states.push_back(s); };
    dl.OnProgress = [this](TDownloader*, int row, qint64 pos) { progress.push_back({row, pos}); };
    ASSERT_TRUE(dl.Validate());
    dl.ClearItems();
    int n = 1;
    for (const Row& r : rows) dl.AddItem(n++, r.file, false, MemClassOf(r.address), r.address);
    dl.SetActive(true);
  }

  bool WaitLog(const QString& text, int count = 1) {
    return WaitFor([&] { return log.count(text) >= count; });
  }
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
  std::function<void(const QString&)> OnLine;
  QStringList log;
  QList<int> kinds;
  std::vector<int> states;
  std::vector<std::pair<int, qint64>> progress;
};

}  // namespace testsupport
