#include "flashdumper.h"

#include "downloadbase.h"

TFlashDumper::TFlashDumper(QObject* parent)
    : QObject(parent),
      link_(this, {[this](const std::function<void()>& step) { Guarded(step); },
                   [this](const QString& text, int kind) { Log(text, kind); },
                   [this](const QString& line) { HandleLine(line); }, [this] { OnRawPage(); },
                   [this] { OnOpTimeout(); }, [this] { SetState(0); }}) {
  StepTimer.setInterval(1);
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
  Guarded([&] {
    if (active) {
      Uart()->SetUseDefaultBaud(true);
      OpenPort();
    } else {
      StepTimer.stop();
      link_.Close();
      SetState(0);
    }
  });
}

void TFlashDumper::OpenPort() {
  SetState(0);
  if (link_.Open()) SetState(1);
}

void TFlashDumper::SetState(int s) {
  if (link_.EnterState(State, s) && s == 2) {
    LastReply.clear();
    CheckProtection();
  }
}

void TFlashDumper::HandleLine(const QString& line) {
  LastReply = line;
  if (line == QLatin1String("UartBurnStart")) {
    if (State == 1) {
      SetState(2);
    } else {
      Log(QStringLiteral("handshaking message is unexpected now"), lkError);
      SetState(1);
    }
  } else if (line == QLatin1String("#$ack")) {
    link_.OpTimer().stop();
    Log(QStringLiteral("ok"), lkSuccess);
    if (State == 2 && Next) (this->*Next)();
  } else if (line == QLatin1String("#$nak")) {
    Finish();
  } else if (line != QLatin1String("#$lck") && line != QLatin1String("#$ulk")) {
    link_.OpTimer().stop();
    Log(line, lkWarning);
    if (State != 1) SetState(1);
  } else if (Next) {
    (this->*Next)();
  }
}

void TFlashDumper::CheckProtection() {
  if (LastReply.isEmpty()) {
    Log(QStringLiteral("check read-protection status ..."), lkProgress);
    Next = &TFlashDumper::CheckProtection;
    SendQueryLock(*Uart());
    link_.OpTimer().start();
  } else if (LastReply == QLatin1String("#$lck")) {
    Log(QStringLiteral("flash is locked"), lkError);
    Finish();
  } else if (LastReply != QLatin1String("#$ulk")) {
    Log(QStringLiteral("unexpected response: ") + LastReply, lkError);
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
    uint32_t address = uint32_t(PageIndex) * FLASH_PAGE_SIZE + uint32_t(StartAddress);
    Log(QStringLiteral("read page, addr = 0x%1").arg(address, 0, 16), lkProgress);
    SendReadPage(*Uart(), address);
    link_.StartOpTimer();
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
  if (State > 1) {
    Log(QStringLiteral("operation timeout"), lkError);
    SetActive(false);
  }
}

void TFlashDumper::Finish() {
  if (OnDone) OnDone(this);
}
