#include "downloaderU.h"

#include <QThread>

TDownloaderUART::TDownloaderUART(TOperations* operations, TOpBatch* batch, QObject* parent)
    : TDownloader(operations, batch, parent),
      link_(this, State, TAnnouncement::LineEnd,
            {.Guard = [this](const std::function<void()>& step) { Guarded(step); },
             .Log = [this](const QString& text, int kind) { Log(text, kind); },
             .SetState = [this](int s) { SetState(s); },
             .OnAck = [this] { OnAck(); },
             .OnNak = [this] { Retry(); },
             .RunNext = [this] { RunNext(); },
             .OnRawDone = [this] { OnRawPage(); },
             .OnTimeout = [this] { OnOpTimeout(); },
             .OnAnnouncedWhileWorking = [this] { EndLaunchWait(); }}) {
  LaunchTimer.setInterval(800);
  connect(&LaunchTimer, &QTimer::timeout, this, [this] { Guarded([this] { OnLaunchTimer(); }); });
}

TDownloaderUART::~TDownloaderUART() { LaunchTimer.stop(); }

bool TDownloaderUART::SetActive(bool active) {
  if (active == IsActive()) return IsActive();
  Guarded([&] {
    if (active) {
      Uart()->SetUseDefaultBaud(true);
      OpenPort();
    } else {
      // A launch under way still ends with "app launched." and counts the
      // chip that was started; until then the downloader has not ended.
      link_.Close();
      SetState(dsClosed);
    }
  });
  return IsActive();
}

bool TDownloaderUART::ApplyPortSettings(const TPortSettings& settings) {
  link_.ApplyPortSettings(settings);
  return true;
}

void TDownloaderUART::Force() {
  if (State == dsWaiting) Guarded([this] { link_.Force(); });
}

void TDownloaderUART::Load() {
  if (State == dsWaiting) Uart()->ResetTarget(true);
}

bool TDownloaderUART::Validate() {
  TOpSetEntry* entry = Operations->SetEntryAddress();
  if (entry->Enabled()) {
    if (MemClassOf(entry->Value()) == mcNone) {
      Log(QStringLiteral("Entry address is out of valid range."), lkError);
      return false;
    }
    EntryAddress = entry->Value();
  }
  if (!Uart()->IsBaudSupported()) {
    LogFmt(lkError, "Baud rate [%d] is not supported.", Uart()->Baud());
    return false;
  }
  return CounterCanGrow();
}

// A batch with a limit counts every chip it finishes; a counter at its
// highest value cannot count the next one, so that chip is not begun.
bool TDownloaderUART::CounterCanGrow() {
  const TOpCounter* counter = Batch->Counter();
  if (!Batch->Enabled() || !counter->HasLimit() || counter->CanGrow()) return true;
  LogFmt(lkError, "batch counter is at its highest value, %d, and cannot count another chip.", counter->Current);
  return false;
}

void TDownloaderUART::OpenPort() {
  SetState(dsClosed);
  if (link_.Open(true)) SetState(dsWaiting);
}

void TDownloaderUART::SetState(int s) {
  // Whatever begins after a chip was launched (a chip text, Restart) ends
  // the launch wait: that chip is counted, and its end decides the next
  // state. Closing the port does not: the launch still counts its chip.
  if (Launched && s != dsClosed) {
    EndLaunchWait();
    if (s == dsWaiting) return;
  }
  if (State == dsWorking && s != dsWorking) GiveUpChip();
  if (link_.EnterState(s) && s == dsWorking) {
    RetryCount = 0;
    Redownloads = 0;
    Data.reset();
    CurrentItem = -1;
    ImagesDone = false;
    InWork = true;
    BeginChip();
  }
  ReportState();
}

// Every chip gets the images as their files are now, checked again before
// anything is sent that changes it (an unlock, a speed, a page).
void TDownloaderUART::BeginChip() {
  if ((Operations->Download() || Operations->VerifyDownload()->Enabled()) && !ReloadItems()) {
    InWork = false;  // nothing was sent: the failed check says why
    SetActive(false);
    return;
  }
  CheckProtection();
}

void TDownloaderUART::OnAck() {
  // The acknowledgement of a page's data: that page is written, which ends
  // the run of its refusals. The acknowledgement of a page command does not:
  // a chip that accepts the command and refuses the data each time is given
  // up at the sixth refusal too.
  if (Next == &TDownloaderUART::SendPage) RetryCount = 0;
}

void TDownloaderUART::RunNext() {
  if (Next) (this->*Next)();
}

void TDownloaderUART::CheckProtection() {
  const QString reply = link_.LastReply();
  if (reply.isEmpty()) {
    Log(QStringLiteral("check read-protection status ..."), lkProgress);
    Next = &TDownloaderUART::CheckProtection;
    SendQueryLock(*Uart());
    link_.StartOpTimer(TReply::Lock);
  } else if (reply == QLatin1String("#$lck")) {
    if (Operations->ReadProtection()->UnlockBeforeDownload()) {
      Log(QStringLiteral("unlock ..."), lkProgress);
      Next = &TDownloaderUART::ChooseSpeed;
      SendUnlock(*Uart());
      link_.StartOpTimer();
    } else {
      Log(QStringLiteral("flash is locked"), lkWarning);
      Retry();
    }
  } else if (reply == QLatin1String("#$ulk")) {
    Log(QStringLiteral("flash is not locked"), lkProgress);
    ChooseSpeed();
  } else {
    Log(QStringLiteral("unexpected response: ") + reply, lkError);
    Retry();
  }
}

void TDownloaderUART::ChooseSpeed() {
  if (Uart()->Baud() == 115200)
    NextItem();
  else
    ChangeBaud();
}

void TDownloaderUART::ChangeBaud() {
  LogFmt(lkProgress, "set baud rate: %d", Uart()->Baud());
  SendSetBaud(*Uart(), uint32_t(Uart()->Baud()));
  link_.StartOpTimer();
  Next = &TDownloaderUART::AfterBaud;
}

void TDownloaderUART::AfterBaud() {
  QThread::msleep(20);
  Uart()->SetUseDefaultBaud(false);
  NextItem();
}

void TDownloaderUART::NextItem() {
  const bool download = Operations->Download();
  const bool verify = Operations->VerifyDownload()->Enabled();
  if (!download && !verify) {
    ImagesDone = true;
    SetEntryStep();
    return;
  }
  if (CurrentItem == -1) {
    Log(QStringLiteral("start downloading ..."), lkSuccess);
    for (int i = 0; i < int(Items().size()); ++i) ReportProgress(i, 0);
    if (Operations->UseScript() && !BeforeBatch(Batch->Counter()->Current)) {
      Log(QStringLiteral("script abort"), lkError);
      SetActive(false);
      return;
    }
  }
  Data.reset();
  if (CurrentItem + 1 < int(Items().size())) {
    ++CurrentItem;
    Redownloads = 0;
    LoadItemData(Item());
    if (download) {
      Log(QStringLiteral("downloading: ") + ExtractFileName(Item().FileName), lkProgress);
      if (Operations->UseScript() && !BeforeBin(Batch->Counter()->Current, Item().Index, Data.get())) {
        Log(QStringLiteral("script abort"), lkError);
        SetActive(false);
      } else {
        SendPage();
      }
    } else {
      Data->Position = Data->Size();
      StartVerify();
    }
  } else {
    ImagesDone = true;
    Log(QStringLiteral("download complete"), lkProgress);
    SetEntryStep();
  }
}

void TDownloaderUART::SendPage() {
  if (Data->Position >= Data->Size()) {
    if (Operations->VerifyDownload()->Enabled())
      StartVerify();
    else
      NextItem();
    return;
  }
  Next = &TDownloaderUART::SendPageData;
  PageAddress = Item().Address + uint32_t(Data->Position);
  PageSize = Data->Read(PageBuffer, FLASH_PAGE_SIZE);
  LogFmt(lkProgress, "page addr = 0x%x, size = %d", PageAddress, PageSize);
  SendPageCmd(*Uart(), PageAddress, PageSize, Item().Kind == mcRam ? "#$stram" : "#$start");
  link_.StartOpTimer();
}

void TDownloaderUART::SendPageData() {
  Next = &TDownloaderUART::SendPage;
  SendData(*Uart(), PageSize, PageBuffer);
  ReportProgress(CurrentItem, Data->Position);
  link_.StartOpTimer();
}

// A refusal or a failed check retries the page in work; outside the work
// on a chip (a late refusal of a chip given up) there is nothing to retry.
void TDownloaderUART::Retry() {
  if (State != dsWorking || CurrentItem < 0 || !Data || !Operations->Download()) {
    SetState(dsWaiting);
    return;
  }
  ++RetryCount;
  if (RetryCount > 5) {
    if (RetryCount == 6) Log(QStringLiteral("too many errors. aborting..."), lkWarning);
    SetState(dsWaiting);
    return;
  }
  link_.OpTimer().stop();
  Log(QStringLiteral("operation failed, retry"), lkError);
  Data->Position = PageAddress - Item().Address;
  SendPage();
}

void TDownloaderUART::StartVerify() {
  Log(QStringLiteral("verifying: ") + ExtractFileName(Item().FileName), lkProgress);
  ReadBack.Clear();
  VerifyStep();
}

void TDownloaderUART::VerifyStep() {
  ReportProgress(CurrentItem, ReadBack.Size());
  if (ReadBack.Size() >= Data->Size()) {
    if (ReadBackMatches(Item())) {
      Data.reset();
      NextItem();
      return;
    }
    if (Operations->VerifyDownload()->RedownloadOnFailure()) {
      // A chip that keeps failing is given up rather than written forever.
      if (++Redownloads > MaxRedownloads) {
        Log(QStringLiteral("too many errors. aborting..."), lkWarning);
        SetState(dsWaiting);
        return;
      }
      Log(QStringLiteral("download again"), lkProgress);
      Data->Position = 0;
      SendPage();
    } else {
      Defer([this] { SetActive(false); });
    }
    return;
  }
  Uart()->ExpectRaw(FLASH_PAGE_SIZE);
  uint32_t a = Item().Address + uint32_t(ReadBack.Size());
  LogFmt(lkProgress, "read page, addr = 0x%x", a);
  SendReadPage(*Uart(), a);
  link_.StartOpTimer(TReply::Page);
}

void TDownloaderUART::OnRawPage() {
  link_.OpTimer().stop();
  ReadBack.Append(Uart()->RawData());
  VerifyStep();
}

void TDownloaderUART::SetEntryStep() {
  if (!Operations->SetEntryAddress()->Enabled()) {
    ProtectStep();
    return;
  }
  switch (MemClassOf(EntryAddress)) {
    case mcFlash:
      Log(QStringLiteral("set entry address"), lkProgress);
      SendSetEntry(*Uart(), EntryAddress);
      Next = &TDownloaderUART::ProtectStep;
      link_.StartOpTimer();
      break;
    case mcRam:
      Log(QStringLiteral("launch RAM app"), lkProgress);
      SendJumpRam(*Uart(), EntryAddress);
      StartLaunchWait();
      break;
    default:
      break;
  }
}

void TDownloaderUART::ProtectStep() {
  if (!Operations->ReadProtection()->Enabled()) {
    LaunchStep();
    return;
  }
  Log(QStringLiteral("enable read protection ..."), lkProgress);
  Next = &TDownloaderUART::LaunchStep;
  SendLock(*Uart());
  link_.StartOpTimer();
}

void TDownloaderUART::LaunchStep() {
  if (!Operations->LaunchApp()) {
    FinishDevice();
    return;
  }
  Log(QStringLiteral("launching app ..."), lkProgress);
  SendJumpFlash(*Uart());
  Uart()->ResetTarget(false);
  StartLaunchWait();
}

void TDownloaderUART::StartLaunchWait() {
  InWork = false;
  Launched = true;
  LaunchTimer.start();
}

void TDownloaderUART::OnLaunchTimer() {
  LaunchTimer.stop();
  Log(QStringLiteral("app launched."), lkProgress);
  FinishDevice();
}

// Something else begins before the launch wait or the end of a launched
// chip has run: the chip ends now, once.
void TDownloaderUART::EndLaunchWait() {
  if (!Launched) return;
  if (LaunchTimer.isActive()) {
    LaunchTimer.stop();
    Log(QStringLiteral("app launched."), lkProgress);
  }
  FinishDeviceNow();
}

void TDownloaderUART::FinishDevice() {
  InWork = false;
  Launched = true;
  Defer([this] { FinishDeviceNow(); });
}

void TDownloaderUART::FinishDeviceNow() {
  if (!Launched) return;  // ended already
  Launched = false;
  if (Batch->Enabled()) {
    TOpCounter* counter = Batch->Counter();
    if (counter->HasLimit()) counter->Inc();
    if (OnSaveSettings) OnSaveSettings(this);
    if (!counter->LimitReached()) {
      if (CounterCanGrow())
        SetState(dsWaiting);
      else
        SetActive(false);
      return;
    }
    Log(QStringLiteral("batch limit reached."), lkWarning);
  }
  SetActive(false);
}

void TDownloaderUART::OnOpTimeout() {
  if (State < dsWorking) return;
  Log(QStringLiteral("operation timeout"), lkError);
  if (Batch->Enabled())
    SetState(dsWaiting);
  else
    SetActive(false);
}
