#include "downloaderdap.h"

#include <QPointer>
#include <mutex>
#include <thread>

#include "Async.h"
#include "meminfo.h"

namespace {

// The library's progress callback is process-wide and called on the thread
// that transfers. It is registered while any transfer runs (and removed
// after the last one), and each transfer tells its own thread where its
// progress goes, so no transfer reports to a downloader that is gone or to
// another one.
thread_local const std::function<void(int)>* t_progress = nullptr;
std::mutex g_progressMutex;
int g_transfers = 0;

void OnLibProgress(dap_link*, int progress, void*) {
  if (t_progress) (*t_progress)(progress);
}

class TProgressRoute {
public:
  explicit TProgressRoute(const std::function<void(int)>& sink) {
    t_progress = &sink;
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (g_transfers++ == 0) libdap_set_download_progress_cb(OnLibProgress, nullptr);
  }
  ~TProgressRoute() {
    {
      std::lock_guard<std::mutex> lock(g_progressMutex);
      if (--g_transfers == 0) libdap_set_download_progress_cb(nullptr, nullptr);
    }
    t_progress = nullptr;
  }
  TProgressRoute(const TProgressRoute&) = delete;
  TProgressRoute& operator=(const TProgressRoute&) = delete;
};

// The downloader whose text sink the library holds (touched on the UI thread only).
const void* g_textOwner = nullptr;

}  // namespace

struct TDownloaderDAPLink::TextSink {
  QPointer<TDownloaderDAPLink> owner;
  std::thread::id uiThread;
};

TDownloaderDAPLink::TDownloaderDAPLink(TOperations* operations, TOpBatch* batch, QObject* parent)
    : TDownloader(operations, batch, parent), textSink_(new TextSink{this, std::this_thread::get_id()}) {
  PollTimer.setInterval(PollPeriodMs);
  connect(&PollTimer, &QTimer::timeout, this, [this] { Guarded([this] { OnPollTimer(); }); });
  FamilyKey = QStringLiteral("birch");
  PrepareUiThreadPosting();  // the library's texts may come from its own threads
  libdap_set_puts_callback(&TDownloaderDAPLink::OnLibText, textSink_.get());
  g_textOwner = this;
}

TDownloaderDAPLink::~TDownloaderDAPLink() {
  // After this returns the library calls the sink no more (a newer
  // downloader may have taken the callback over already).
  if (g_textOwner == this) {
    libdap_set_puts_callback(nullptr, nullptr);
    g_textOwner = nullptr;
  }
  PollTimer.stop();
  CloseProbe();
}

// Texts of the library: logged at once when they come on the UI thread (from
// a call the downloader made), otherwise handed over without waiting, since
// the UI thread may be inside the library at that moment.
void TDownloaderDAPLink::OnLibText(const char* text, void* user) {
  const auto* sink = static_cast<const TextSink*>(user);
  const QString copy = QString::fromUtf8(text);
  if (std::this_thread::get_id() == sink->uiThread) {
    if (sink->owner) sink->owner->LogLibText(copy);
    return;
  }
  PostToUiThread([owner = sink->owner, copy] {
    if (owner) owner->LogLibText(copy);
  });
}

void TDownloaderDAPLink::LogLibText(const QString& text) {
  LibText = text;
  Log(LibText, lkProgress);
}

bool TDownloaderDAPLink::SetActive(bool active) {
  if (active != IsActive()) Guarded([&] { SetState(active ? dsWorking : dsClosed); });
  return IsActive();
}

void TDownloaderDAPLink::SetState(int s) {
  if (s == dsWaiting) {
    if (State != dsClosed) Restart();
  } else if (s != State) {
    State = s;
    restartAfterWorker_ = false;
    if (s == dsWorking) {
      ++activation_;
      Connect();
    } else if (s == dsClosed) {
      GiveUpChip();
      CloseProbe();
      PollTimer.stop();
    }
  }
  ReportState();
}

// What the round in work started is dropped; the target is waited for anew
// once no transfer runs any more, so that two never run at a time.
void TDownloaderDAPLink::Restart() {
  GiveUpChip();
  ++activation_;
  Pending = nullptr;
  PollTimer.stop();
  if (WorkerRunning())
    restartAfterWorker_ = true;
  else
    Connect();
}

bool TDownloaderDAPLink::ApplyPortSettings(const TPortSettings& settings) {
  PortFilter = settings.Port();
  TargetTimeout = std::max(settings.Timeout(), 5 * PollPeriodMs);
  if (PortFilter.toUpper() == QLatin1String("DAPLINK")) PortFilter.clear();
  return true;
}

void TDownloaderDAPLink::CloseProbe() {
  Device = dap_device{0, -1, 0, 0};
  Handle.reset();  // a transfer still running keeps its own reference
}

void TDownloaderDAPLink::Connect() {
  if (!IsActive()) return;
  if (!Handle) {
    dap_link* link = dap_init();
    if (!link) {
      Log(QStringLiteral("failed to initialise the DAPLink library"), lkError);
      SetActive(false);
      return;
    }
    Handle = std::shared_ptr<dap_link>(link, dap_free);
  }
  if (Device.id == 0) {
    char list[1025] = {0};
    list_dap_devices(Handle.get(), &Device, PortFilter.toUtf8().constData(), list, 1024);
    if (Device.id == 0) {
      const QString text = QString::fromUtf8(list);
      if (text.isEmpty()) {
        Log(QStringLiteral("DAPLink device not found."), lkError);
      } else {
        DeviceList = text.split('\n', Qt::SkipEmptyParts);
        Log(QStringLiteral("multiple DAPLink devices found. specify the one in Port settings."), lkWarning);
        for (const QString& line : DeviceList) Log(line, lkProgress);
      }
      SetActive(false);
      return;
    }
    if (dap_open(Handle.get(), &Device, OpenMode, ClockHz) != DAP_OK) {
      Log(QStringLiteral("failed to open DAPLink device"), lkError);
      SetActive(false);
      return;
    }
  }
  Log(QStringLiteral("waiting for target device"), lkWarning);
  targetAnswered_ = false;
  awaitingRemoval_ = false;
  Countdown = TargetTimeout / PollPeriodMs;
  PollTimer.start();
}

void TDownloaderDAPLink::OnPollTimer() {
  PollTimer.stop();
  uint32_t idcode = 0;
  if (awaitingRemoval_) {
    // However long the failed target stays on the probe, it is not taken
    // again. It has gone when the probe says no target is there; a failed
    // transfer alone says nothing, several in a row do.
    const int result = dap_enable(Handle.get(), &idcode);
    failedPolls_ = result == DAP_OK ? 0 : failedPolls_ + 1;
    if (result == DAP_ERR_NO_TARGET || failedPolls_ >= GoneAfterFailedPolls)
      Connect();
    else
      PollTimer.start();
    return;
  }
  --Countdown;
  if (dap_enable(Handle.get(), &idcode) != DAP_OK) {
    // Countdown polls in all: a time-out of 500 ms polls five times.
    if (Countdown <= 0) {
      Log(QStringLiteral("timed out"), lkError);
      Fail();
    } else {
      PollTimer.start();
    }
    return;
  }
  targetAnswered_ = true;
  // Every target gets the images as their files are now, checked again
  // before the flash algorithm is loaded into it.
  if ((Operations->Download() || Operations->VerifyDownload()->Enabled()) && !ReloadItems()) {
    SetActive(false);
    return;
  }
  // From here the target is in work: it is finished or told as failed.
  InWork = true;
  ImagesDone = false;
  CurrentItem = -1;
  if (dap_prepare_downloading(Handle.get(), FamilyKey.toUtf8().constData()) != DAP_OK) {
    LogFmt(lkError, "failed to prepare flash algo for `%s`", qUtf8Printable(FamilyKey));
    Fail();
    return;
  }
  BeginItems();
}

// In batch mode a target that failed is failed once: the probe waits until
// it stops answering (it has been taken off) before it waits for the next.
// A target that never answered is simply waited for again.
void TDownloaderDAPLink::Fail() {
  if (!Batch->Enabled()) {
    SetState(dsClosed);
  } else if (!targetAnswered_) {
    Connect();
  } else {
    GiveUpChip();
    Log(QStringLiteral("waiting for the next target device"), lkWarning);
    awaitingRemoval_ = true;
    failedPolls_ = 0;
    PollTimer.start();
  }
}

void TDownloaderDAPLink::BeginItems() {
  RetryCount = 0;
  Data.reset();
  CurrentItem = -1;
  if (!Operations->Download() && !Operations->VerifyDownload()->Enabled()) {
    ImagesDone = true;
    SetEntryStep();
    return;
  }
  for (int i = 0; i < int(Items().size()); ++i) ReportProgress(i, 0);
  for (const TDownloadItem& item : Items())
    if (item.Kind == mcRam) {
      InWork = false;  // refused before anything was written: the line says why
      Log(QStringLiteral("Not supported: downloading to RAM"), lkError);
      SetActive(false);
      return;
    }
  NextItem();
}

void TDownloaderDAPLink::NextItem() {
  if (CurrentItem == -1) {
    RetryCount = 0;
    Log(QStringLiteral("start downloading ..."), lkSuccess);
    if (Operations->UseScript() && !BeforeBatch(Batch->Counter()->Current)) {
      Log(QStringLiteral("script abort"), lkError);
      SetActive(false);
      return;
    }
  }
  Data.reset();
  if (CurrentItem + 1 >= int(Items().size())) {
    ImagesDone = true;
    Log(QStringLiteral("download complete"), lkProgress);
    SetEntryStep();
    return;
  }
  ++CurrentItem;
  RetryCount = 0;
  LoadItemData(Item());
  if (!Operations->Download()) {
    VerifyItem();
    return;
  }
  Log(QStringLiteral("downloading: ") + ExtractFileName(Item().FileName), lkProgress);
  if (Operations->UseScript() && !BeforeBin(Batch->Counter()->Current, Item().Index, Data.get())) {
    Log(QStringLiteral("script abort"), lkError);
    SetActive(false);
    return;
  }
  Pending = [this] { VerifyItem(); };
  DownloadAsync(Item().Address, Data->Bytes, CurrentItem, [this] { AsyncDone(); });
}

void TDownloaderDAPLink::VerifyItem() {
  if (Operations->Download()) {
    ReportProgress(CurrentItem, Data->Size());
    Log(QStringLiteral("complete"), lkSuccess);
  }
  if (!Operations->VerifyDownload()->Enabled()) {
    NextItem();
    return;
  }
  Log(QStringLiteral("verifying: ") + ExtractFileName(Item().FileName), lkProgress);
  Pending = [this] { CompareReadBack(); };
  ReadAsync(Item().Address, int(Data->Size()), CurrentItem, &ReadBack, [this] { AsyncDone(); });
}

void TDownloaderDAPLink::CompareReadBack() {
  if (ReadBack.Size() < Data->Size()) {
    Log(QStringLiteral("data readback is smaller"), lkError);
    if (Operations->VerifyDownload()->RedownloadOnFailure())
      VerifyItem();
    else
      SetActive(false);
    return;
  }
  if (ReadBackMatches(Item())) {
    Data.reset();
    NextItem();
    return;
  }
  if (!Operations->VerifyDownload()->RedownloadOnFailure()) {
    SetActive(false);
  } else if (Operations->Download()) {
    Retry();
  } else {
    // Verify only: nothing is written, the target is given up.
    Log(QStringLiteral("Download is off: the image is not written again."), lkWarning);
    Fail();
  }
}

// A failed verification: with Download on the image is written again, five
// times at most, then the target is given up. A verify-only run has nothing
// to write again and gives the target up at once.
void TDownloaderDAPLink::Retry() {
  if (CurrentItem >= 0 && Data && Operations->Download()) {
    if (++RetryCount <= 5) {
      Log(QStringLiteral("download again"), lkProgress);
      Pending = [this] { VerifyItem(); };
      DownloadAsync(Item().Address, Data->Bytes, CurrentItem, [this] { AsyncDone(); });
      return;
    }
    if (RetryCount == 6) Log(QStringLiteral("too many errors. aborting..."), lkWarning);
  }
  Fail();
}

void TDownloaderDAPLink::AsyncDone() {
  if (CallResult == DAP_OK) {
    RunPending();
  } else {
    Log(QStringLiteral("error"), lkError);
    Fail();
  }
}

void TDownloaderDAPLink::RunPending() {
  Step step = std::move(Pending);
  Pending = nullptr;
  if (step && IsActive()) step();
}

void TDownloaderDAPLink::SetEntryStep() {
  if (Operations->SetEntryAddress()->Enabled()) {
    Log(QStringLiteral("not supported: set entry"), lkError);
    SetActive(false);
    return;
  }
  WriteProtectionStep();
}

// Write protection has no setting in this program.
void TDownloaderDAPLink::WriteProtectionStep() { ReadProtectionStep(); }

void TDownloaderDAPLink::ReadProtectionStep() {
  if (Operations->ReadProtection()->Enabled()) {
    Log(QStringLiteral("not supported: enable read protection"), lkError);
    SetActive(false);
    return;
  }
  LaunchStep();
}

// The probe starts the application whatever LaunchApp says. A target that
// could not be reset and run has failed.
void TDownloaderDAPLink::LaunchStep() {
  Log(QStringLiteral("launching app ..."), lkProgress);
  const int result = dap_reset_and_run(Handle.get(), RunMode);
  if (result != DAP_OK) {
    LogFmt(lkError, "error %d", result);
    Log(QStringLiteral("reset and run failed: the application was not started."), lkError);
    Fail();
    return;
  }
  Done();
}

void TDownloaderDAPLink::Done() {
  InWork = false;
  Log(QStringLiteral("done."), lkSuccess);
  if (Batch->Enabled()) Log(QStringLiteral("not supported: batch mode."), lkError);
  SetActive(false);
}

// ---- Worker calls ------------------------------------------------------------

std::function<void(int)> TDownloaderDAPLink::Completion(Step step) {
  return [this, activation = activation_, step = std::move(step)](int result) {
    if (activation != activation_ || !IsActive()) {  // closed or restarted since the call began
      if (restartAfterWorker_ && IsActive() && !WorkerRunning()) {
        restartAfterWorker_ = false;
        Connect();
      }
      return;
    }
    CallResult = result;
    step();
  };
}

std::function<void(int)> TDownloaderDAPLink::ProgressSink(int itemIndex) {
  return [owner = QPointer<TDownloaderDAPLink>(this), activation = activation_, itemIndex](int progress) {
    PostToUiThread([owner, activation, itemIndex, progress] {
      if (!owner || owner->activation_ != activation || !owner->IsActive()) return;
      owner->ReportLibProgress(itemIndex, progress);
    });
  };
}

void TDownloaderDAPLink::ReportLibProgress(int itemIndex, int progress) {
  Progress = progress;
  ReportProgress(itemIndex, Progress);
}

void TDownloaderDAPLink::DownloadAsync(uint32_t address, const QByteArray& bytes, int itemIndex, Step completion) {
  RunWorkerCall(
      [handle = Handle, address, bytes, sink = ProgressSink(itemIndex)]() -> int {
        TProgressRoute route(sink);
        return dap_download_data(handle.get(), address, bytes.constData(), uint32_t(bytes.size()));
      },
      Completion(std::move(completion)));
}

void TDownloaderDAPLink::ReadAsync(uint32_t address, int count, int itemIndex, TMemoryStream* into, Step completion) {
  auto buffer = std::make_shared<QByteArray>(count, '\0');
  char* dest = buffer->data();
  RunWorkerCall(
      [handle = Handle, address, buffer, dest, sink = ProgressSink(itemIndex)]() -> int {
        TProgressRoute route(sink);
        return dap_read_memory(handle.get(), address, uint32_t(buffer->size()), dest);
      },
      Completion([into, buffer, completion = std::move(completion)] {
        into->Bytes = *buffer;
        into->Position = 0;
        completion();
      }));
}
