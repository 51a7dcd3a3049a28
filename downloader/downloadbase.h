// The downloader base: images to write, option objects, reporting callbacks
// and the script hooks.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "meminfo.h"
#include "utils.h"

// Log kinds.
enum TLogKind { lkError = 0, lkWarning = 1, lkSuccess = 2, lkNotice = 3, lkProgress = 4 };

// States of a downloader (and of the flash read-out): the link is closed;
// it is open and waits for the chip (or the probe's target); it is working
// with the chip.
enum TDownloaderState { dsClosed = 0, dsWaiting = 1, dsWorking = 2 };

// One image to write.
struct TDownloadItem {
  int Index = 0;  // image row number, 1 to 6
  QString FileName;
  std::unique_ptr<TMemoryStream> Preloaded;
  uint32_t Address = 0;
  int Kind = 0;  // memory class: 1 flash, 2 RAM
};

// Script hooks; false aborts.
class IBatchDecoration {
public:
  virtual ~IBatchDecoration() = default;
  virtual bool BeforeBatch(int counter) = 0;
  virtual bool BeforeBin(int counter, int rowNumber, TMemoryStream* data) = 0;
};

class TDownloader : public QObject {
  Q_OBJECT
public:
  TDownloader(TOperations* operations, TOpBatch* batch, QObject* parent = nullptr);
  ~TDownloader() override;

  virtual bool IsActive() const { return State != dsClosed; }
  virtual bool SetActive(bool active) = 0;
  virtual void SetState(int state) = 0;
  virtual bool ApplyPortSettings(const TPortSettings& /*settings*/) { return true; }
  virtual void Force() {}
  virtual void Load() {}
  virtual bool Validate() { return true; }

  void ClearItems();
  // Throws std::runtime_error when preloading cannot read the file.
  void AddItem(int rowNumber, const QString& fileName, bool preload, int memClass, uint32_t address);
  const std::vector<TDownloadItem>& Items() const { return items_; }

  void SetDecoration(std::shared_ptr<IBatchDecoration> decoration) { decoration_ = std::move(decoration); }
  void SetSettingsFile(const QString& fileName) { if (fileName != settingsFile_) settingsFile_ = fileName; }
  QString SettingsFile() const { return settingsFile_; }

  QString FamilyKey;
  int State = dsClosed;  // a TDownloaderState

  std::function<void(TDownloader*)> OnSaveSettings;
  std::function<void(TDownloader*, const QString&, int)> OnLog;
  std::function<void(TDownloader*, int, qint64)> OnProgress;
  std::function<void(TDownloader*, int)> OnStateChange;
  // An error raised inside a step; without a handler it is logged as an error.
  std::function<void(TDownloader*, const QString&)> OnError;
  // The check of an image at the start of a chip, for its row (1 to 6).
  std::function<void(TDownloader*, int, const TBinCheck&)> OnItemCheck;
  // A chip was given up at the image of this row (1 to 6): the text for the row.
  std::function<void(TDownloader*, int, const QString&)> OnItemFailed;

  // The images may overlap: the user has gone on with overlapping rows.
  bool AllowOverlap = false;

  static int FirstMismatch(const uint8_t* a, const uint8_t* b, int64_t length);

  // Lets go of the downloader: it is freed once the current event has been
  // handled and no worker call of it runs any more. Callbacks are detached
  // at once; the completion of a call that ends after this is not run.
  void Release();
  bool WorkerRunning() const { return workers_ > 0; }

  // The downloader has ended: the link is closed and nothing it started
  // runs any more (a worker call, a step it put off, a wait of its own).
  // Only then may another transfer begin. A change to this is reported
  // through OnStateChange.
  bool Finished() const { return State == dsClosed && workers_ == 0 && deferred_ == 0 && !StepScheduled(); }
  // The Abort button: closes the link; "aborted" is logged once the
  // downloader has ended, which may be after a worker call still running
  // has returned. Nothing happens when it has ended already.
  void Abort();

protected:
  void Log(const QString& text, int kind);
  // printf-style format; text arguments as UTF-8 (const char*).
  void LogFmt(int kind, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);
  // Reports the state; once the link is closed and the downloader has
  // ended, an abort under way is logged as done first.
  void ReportState();
  // Something the downloader started has ended: when the link was closed
  // before, the state is reported again now that it may have ended.
  void Settle();
  // Runs a step once the current event has been handled; until then the
  // downloader has not ended.
  void Defer(std::function<void()> step);
  // A step of the downloader's own is scheduled (a timer that still runs).
  virtual bool StepScheduled() const { return false; }
  // The chip in work is left before its end: told in red, and so is the
  // row of the image it had not done; the user's Abort says "aborted"
  // instead. Only while InWork, which it ends.
  void GiveUpChip();
  void ReportProgress(int itemIndex, qint64 position);
  bool BeforeBatch(int counter);
  bool BeforeBin(int counter, int rowNumber, TMemoryStream* data);
  void LoadItemData(const TDownloadItem& item);
  // At the start of a chip: reads every image file once, as it is now, and
  // checks it as its row does (the result goes to OnItemCheck), and the
  // images against each other unless AllowOverlap. The bytes read are the
  // ones this chip gets. False, with the failure logged, when one fails.
  bool ReloadItems();
  // Compares the first Data->Size() bytes of ReadBack with Data: "verification
  // ok." when they are equal; otherwise the mismatch is logged, ReadBack goes
  // whole into the file named as the item's image followed by ".verify" (a
  // failure to write it is logged too), and the failure is logged. True when
  // they were equal.
  bool ReadBackMatches(const TDownloadItem& item);
  // Runs a step and reports an error it raises instead of letting it escape
  // into the event loop.
  void Guarded(const std::function<void()>& step);
  // Runs a blocking call on a worker thread. The call must use only what it
  // captured (by value or shared ownership), never the downloader itself;
  // what it captured is freed on the UI thread after the call returned. Its
  // result, or -1 when it raised an error, is handed to `done` on the UI
  // thread, unless the downloader has been released meanwhile.
  void RunWorkerCall(std::function<int()> call, std::function<void(int)> done);

  TOperations* Operations;
  TOpBatch* Batch;
  int RetryCount = 0;
  std::unique_ptr<TMemoryStream> Data;
  TMemoryStream ReadBack;
  int CurrentItem = -1;
  // A chip has been begun and is neither finished nor given up.
  bool InWork = false;
  // Every image of the chip in work is done (written and verified as asked).
  bool ImagesDone = false;

private:
  std::shared_ptr<IBatchDecoration> decoration_;
  QString settingsFile_;
  std::vector<TDownloadItem> items_;
  int workers_ = 0;
  int deferred_ = 0;
  bool released_ = false;
  bool aborting_ = false;  // "aborted" is to be logged once the downloader has ended
  bool settling_ = false;  // closed before it had ended
};
