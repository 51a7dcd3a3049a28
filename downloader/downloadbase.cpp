/*
 * Keeps the images to write, loads and checks their bytes, compares read-back data, and passes
 * log, progress, state and error reports to optional callbacks. Work leaves the current event
 * either through Defer, which queues a step on the event loop, or through RunWorkerCall, which
 * runs a call on a worker thread and posts its completion back. Both keep counters that Finished
 * reads. ReportState and Settle work together: a close reported before the downloader has ended is
 * reported again once the last outstanding work ends, and a pending "aborted" is logged at that
 * moment. Release detaches every callback and frees the object once no worker call remains.
 */
#include "downloadbase.h"

#include <QPointer>
#include <cstdarg>

#include "Async.h"

TDownloader::TDownloader(TOperations* operations, TOpBatch* batch, QObject* parent)
    : QObject(parent), Operations(operations), Batch(batch) {}

TDownloader::~TDownloader() { ClearItems(); }

void TDownloader::ClearItems() { items_.clear(); }

void TDownloader::AddItem(int rowNumber, const QString& fileName, bool preload, int memClass,
                          uint32_t address) {
  TDownloadItem item;
  item.Index = rowNumber;
  item.FileName = fileName;
  item.Address = address;
  item.Kind = memClass;
  if (preload) {
    // These bytes are replaced by ReloadItems when a chip begins.
    item.Preloaded = std::make_unique<TMemoryStream>();
    item.Preloaded->Bytes = ReadBinFile(fileName);
  }
  items_.push_back(std::move(item));
}

// Returns the first differing offset, or -1 when all bytes are equal, which includes a length of
// 0.
int TDownloader::FirstMismatch(const uint8_t* a, const uint8_t* b, int64_t length) {
  for (int64_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return int(i);
  return -1;
}

void TDownloader::Log(const QString& text, int kind) {
  if (OnLog) OnLog(this, text, kind);
}

void TDownloader::LogFmt(int kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  Log(text, kind);
}

void TDownloader::ReportState() {
  if (State == dsClosed) {
    // Closed but still busy: settling_ makes Settle call this again once the busy work ends.
    settling_ = !Finished();
    // Logged only at the report that finds the downloader ended, and only once, because aborting_
    // is cleared here.
    if (!settling_ && aborting_) {
      aborting_ = false;
      Log(QStringLiteral("aborted"), lkWarning);
    }
  }
  if (OnStateChange) OnStateChange(this, State);
}

void TDownloader::Settle() {
  if (settling_ && Finished()) ReportState();
}

void TDownloader::Abort() {
  if (Finished()) return;
  aborting_ = true;
  // Already closed but still busy: reporting now sets settling_, so "aborted" follows when the
  // work ends.
  if (IsActive())
    SetActive(false);
  else
    ReportState();
}

void TDownloader::GiveUpChip() {
  if (!InWork) return;
  InWork = false;
  // During an abort the "aborted" line replaces the red failure lines.
  if (aborting_) return;
  if (ImagesDone || items_.empty()) {
    Log(QStringLiteral("device failed."), lkError);
    return;
  }
  // CurrentItem is -1 before the first image starts, so a chip given up then is blamed on the
  // first row.
  const TDownloadItem& item = items_[size_t(std::max(CurrentItem, 0))];
  LogFmt(lkError, "device failed: Burn Bin #%d (%s) was not done.", item.Index,
         qUtf8Printable(ExtractFileName(item.FileName)));
  if (OnItemFailed) OnItemFailed(this, item.Index, QStringLiteral("ERROR: the last device failed at this image."));
}

void TDownloader::Defer(std::function<void()> step) {
  // Counted before queueing so that Finished stays false until the step has run.
  ++deferred_;
  QMetaObject::invokeMethod(
      this,
      [this, step = std::move(step)] {
        --deferred_;
        Guarded(step);
        // Runs after the step so that a close made inside it is reported once the count has
        // dropped.
        Settle();
      },
      Qt::QueuedConnection);
}

void TDownloader::ReportProgress(int itemIndex, qint64 position) {
  // itemIndex is a position in items_, but the callback receives that item's row number.
  if (itemIndex >= 0 && itemIndex < int(items_.size()) && OnProgress)
    OnProgress(this, items_[size_t(itemIndex)].Index, position);
}

bool TDownloader::BeforeBatch(int counter) {
  return decoration_ ? decoration_->BeforeBatch(counter) : true;
}

bool TDownloader::BeforeBin(int counter, int rowNumber, TMemoryStream* data) {
  return decoration_ ? decoration_->BeforeBin(counter, rowNumber, data) : true;
}

void TDownloader::LoadItemData(const TDownloadItem& item) {
  Data = std::make_unique<TMemoryStream>();
  if (item.Preloaded)
    Data->Bytes = item.Preloaded->Bytes;
  else
    Data->Bytes = ReadBinFile(item.FileName);
  Data->Position = 0;
}

bool TDownloader::ReloadItems() {
  std::vector<TBinRowState> rows;
  bool valid = true;
  // Every item is checked, even after a failure, so that each row gets its OnItemCheck and its log
  // line.
  for (TDownloadItem& item : items_) {
    QByteArray bytes;
    const TBinCheck check = ValidateBin(item.FileName, item.Address, &bytes);
    if (OnItemCheck) OnItemCheck(this, item.Index, check);
    if (!check.Valid) {
      LogFmt(lkError, "Burn Bin #%d (%s): %s", item.Index, qUtf8Printable(ExtractFileName(item.FileName)),
             qUtf8Printable(check.Status));
      valid = false;
      continue;
    }
    item.Preloaded = std::make_unique<TMemoryStream>();
    item.Preloaded->Bytes = bytes;
    rows.push_back({true, true, item.Address, check.FileSize, QString(), QString()});
  }
  // rows only matches items_ position for position when every item was valid, so j and k can index
  // items_ only after this return.
  if (!valid) return false;
  size_t j = 0, k = 0;
  if (!AllowOverlap && FindOverlap(rows, &j, &k)) {
    LogFmt(lkError, "Burn Bin #%d and Burn Bin #%d overlap.", items_[j].Index, items_[k].Index);
    return false;
  }
  return true;
}

bool TDownloader::ReadBackMatches(const TDownloadItem& item) {
  // Reads Data->Size() bytes from ReadBack, so the caller must first make sure ReadBack holds at
  // least that many.
  const int d = FirstMismatch(reinterpret_cast<const uint8_t*>(ReadBack.Bytes.constData()),
                              reinterpret_cast<const uint8_t*>(Data->Bytes.constData()), Data->Size());
  if (d < 0) {
    Log(QStringLiteral("verification ok."), lkSuccess);
    return true;
  }
  // For example, a mismatch at offset 0x10 of an image loaded at 0x8000 logs load address 0x8010.
  LogFmt(lkProgress, "data mismatch at file offset 0x%x, load address 0x%x", uint32_t(d), item.Address + uint32_t(d));
  // The chip has failed whether or not its read-back can be kept: a file
  // that cannot be written is one more error line, never a stop.
  const QString verifyFile = item.FileName + QStringLiteral(".verify");
  QString reason;
  if (SaveBinFile(verifyFile, ReadBack.Bytes, reason)) {
    LogFmt(lkError, "verification failed, data saved to: %s", qUtf8Printable(ExtractFileName(verifyFile)));
  } else {
    LogFmt(lkError, "unable to write %s: %s", qUtf8Printable(ExtractFileName(verifyFile)), qUtf8Printable(reason));
    Log(QStringLiteral("verification failed, data not saved"), lkError);
  }
  return false;
}

void TDownloader::Guarded(const std::function<void()>& step) {
  RunGuarded(step, [this](const QString& text) {
    if (OnError)
      OnError(this, text);
    else
      Log(text, lkError);
  });
}

void TDownloader::RunWorkerCall(std::function<int()> call, std::function<void(int)> done) {
  // The call and what it captured are let go on this thread, in the
  // completion, once the worker has returned from it.
  struct Task {
    std::function<int()> call;
    int result = -1;
  };
  auto task = std::make_shared<Task>();
  task->call = std::move(call);
  // Counted before the call starts so that Finished stays false; the catch undoes the count if
  // RunAsync throws.
  ++workers_;
  // The completion may run after the downloader has been deleted; the QPointer lets it detect
  // that.
  QPointer<TDownloader> self(this);
  try {
    RunAsync([task] { task->result = task->call(); },
             [task, self, done = std::move(done)] {
               PostToUiThread([task, self, done] {
                 // Clearing the call first frees its captures here, on the UI thread, even when
                 // the downloader is gone.
                 task->call = nullptr;
                 if (!self) return;
                 --self->workers_;
                 // After Release the completion is skipped, and the last worker to finish deletes
                 // the object.
                 if (self->released_) {
                   if (self->workers_ == 0) delete self.data();
                   return;
                 }
                 if (done) self->Guarded([&] { done(task->result); });
                 // done may have deleted the downloader, so self is checked again before Settle.
                 if (self) self->Settle();
               });
             });
  } catch (...) {
    --workers_;
    throw;
  }
}

void TDownloader::Release() {
  OnSaveSettings = nullptr;
  OnLog = nullptr;
  OnProgress = nullptr;
  OnStateChange = nullptr;
  OnError = nullptr;
  OnItemCheck = nullptr;
  OnItemFailed = nullptr;
  released_ = true;
  // Otherwise the last worker completion deletes it.
  if (workers_ == 0) deleteLater();
}
