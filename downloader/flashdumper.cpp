/*
 * Reads a range of flash back over the serial link. Start stores the range and output and opens
 * the port, and once the link reports the chip working the dumper checks the lock state. It then
 * requests one page at a time and appends each raw reply to the output. Next holds the step the
 * link reruns when a reply arrives. OnDone fires however the read-out ends, and what was read
 * stays in the output.
 */
#include "flashdumper.h"

// A NAK from the link ends the read-out, a raw page goes to OnRawPage, and a reply re-enters the
// step held in Next; no acknowledge callback is set.
TFlashDumper::TFlashDumper(QObject* parent)
    : QObject(parent),
      link_(this, State, TAnnouncement::WholeLine,
            {.Guard = [this](const std::function<void()>& step) { Guarded(step); },
             .Log = [this](const QString& text, int kind) { Log(text, kind); },
             .SetState = [this](int s) { SetState(s); },
             .OnAck = nullptr,
             .OnNak = [this] { Finish(); },
             .RunNext = [this] { RunNext(); },
             .OnRawDone = [this] { OnRawPage(); },
             .OnTimeout = [this] { OnOpTimeout(); },
             .OnAnnouncedWhileWorking = nullptr}) {
  StepTimer.setInterval(1);
  // The timer stops itself, so each finished page queues exactly one NextPage, and that call runs
  // from the event loop rather than inside the link's raw-data callback.
  connect(&StepTimer, &QTimer::timeout, this, [this] {
    StepTimer.stop();
    Guarded([this] { NextPage(); });
  });
}

TFlashDumper::~TFlashDumper() { StepTimer.stop(); }

void TFlashDumper::Log(const QString& text, int kind) {
  if (OnLog) OnLog(this, text, kind);
}

void TFlashDumper::Guarded(const std::function<void()>& step) {
  RunGuarded(step, [this](const QString& text) { Log(text, lkError); });
}

void TFlashDumper::ApplyPortSettings(const TPortSettings& settings) {
  link_.ApplyPortSettings(settings);
}

bool TFlashDumper::Start(int32_t startAddress, int32_t pageCount, TMemoryStream* output) {
  StartAddress = startAddress;
  PageCount = pageCount;
  Output = output;
  SetActive(true);
  return IsActive();
}

void TFlashDumper::SetActive(bool active) {
  if (active == IsActive()) return;
  // closing_ is set around the close so that SetState does not call Finish; a caller that also
  // means to end the read-out calls Finish itself, as OnOpTimeout does.
  Guarded([&] {
    if (active) {
      Uart()->SetUseDefaultBaud(true);
      OpenPort();
    } else {
      StepTimer.stop();
      closing_ = true;
      link_.Close();
      SetState(dsClosed);
      closing_ = false;
    }
  });
}

void TFlashDumper::OpenPort() {
  SetState(dsClosed);
  if (link_.Open()) SetState(dsWaiting);
}

void TFlashDumper::SetState(int s) {
  const bool wasActive = IsActive();
  // The lock check starts only when EnterState returns true for dsWorking.
  if (link_.EnterState(s) && s == dsWorking) CheckProtection();
  // The port went away under the read-out (the adapter was pulled): it has
  // ended, with what was read kept, and may start again.
  if (wasActive && !IsActive() && !closing_) Finish();
}

void TFlashDumper::RunNext() {
  if (Next) (this->*Next)();
}

void TFlashDumper::CheckProtection() {
  const QString reply = link_.LastReply();
  // Runs twice. With no reply yet, it sends the query and sets Next so the link calls back here
  // once the lock reply arrives; the second call judges that reply.
  if (reply.isEmpty()) {
    Log(QStringLiteral("check read-protection status ..."), lkProgress);
    Next = &TFlashDumper::CheckProtection;
    SendQueryLock(*Uart());
    link_.AwaitReply(TReply::Lock);
    link_.OpTimer().start();
  } else if (reply == QLatin1String("#$lck")) {
    Log(QStringLiteral("flash is locked"), lkError);
    Finish();
  } else if (reply != QLatin1String("#$ulk")) {
    Log(QStringLiteral("unexpected response: ") + reply, lkError);
    Finish();
  } else {
    Log(QStringLiteral("flash is not locked"), lkSuccess);
    StartDump();
  }
}

void TFlashDumper::StartDump() {
  Log(QStringLiteral("start dumping..."), lkSuccess);
  PageIndex = 0;
  NextPage();
}

void TFlashDumper::NextPage() {
  if (OnProgress) OnProgress(this, PageIndex, Output ? Output->Position : 0);
  if (PageIndex < PageCount) {
    Uart()->ExpectRaw(FLASH_PAGE_SIZE);
    // Page n starts n whole pages past StartAddress, e.g. page 2 at StartAddress + 2 *
    // FLASH_PAGE_SIZE; the raw length is set before the request is sent.
    uint32_t address = uint32_t(PageIndex) * FLASH_PAGE_SIZE + uint32_t(StartAddress);
    Log(QStringLiteral("read page, addr = 0x%1").arg(address, 0, 16), lkProgress);
    SendReadPage(*Uart(), address);
    link_.StartOpTimer(TReply::Page);
  } else {
    Log(QStringLiteral("complete"), lkSuccess);
    Finish();
  }
}

void TFlashDumper::OnRawPage() {
  link_.OpTimer().stop();
  if (Output) Output->Append(Uart()->RawData());
  ++PageIndex;
  StepTimer.start();
}

void TFlashDumper::OnOpTimeout() {
  // A timeout while only waiting for the chip is ignored.
  if (State > dsWaiting) {
    // The chip is lost: the read-out ends with what was read, and may start
    // again.
    Log(QStringLiteral("operation timeout"), lkError);
    // Because closing_ is set, this close does not call Finish, so OnDone fires once, here.
    SetActive(false);
    Finish();
  }
}

void TFlashDumper::Finish() {
  if (OnDone) OnDone(this);
}
