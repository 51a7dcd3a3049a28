#include "flashdumper.h"

#include "downloadbase.h"

#include <exception>

TFlashDumper::TFlashDumper(QObject* parent) : QObject(parent) {
  OpTimer.setInterval(5000);
  connect(&OpTimer, &QTimer::timeout, this, [this] { Guarded([this] { OnOpTimeout(); }); });
  StepTimer.setInterval(1);
  connect(&StepTimer, &QTimer::timeout, this, [this] {
    StepTimer.stop();
    Guarded([this] { NextPage(); });
  });
  uart_ = new TUartDevImpl(QStringLiteral("COM1"), this);
  auto consumer = std::make_unique<TUartRxStringConsumer>();
  consumer->OnLine = [this](const QString& line) { Guarded([&] { HandleLine(line); }); };
  uart_->SetConsumer(std::move(consumer));
  uart_->OnClose = [this](TCommCloseReason r) { Guarded([&] { OnPortClosed(r); }); };
  uart_->OnRawDone = [this](TUartDev*) { Guarded([this] { OnRawPage(); }); };
}

TFlashDumper::~TFlashDumper() {
  OpTimer.stop();
  StepTimer.stop();
  delete uart_;
}

void TFlashDumper::Log(const QString& text, int kind) {
  if (OnLog) OnLog(this, text, kind);
}

void TFlashDumper::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    Log(QString::fromStdString(e.what()), lkError);
  }
}

void TFlashDumper::ApplyPortSettings(const TPortSettings& settings) {
  settings.AssignToUart(*uart_);
  OpTimer.setInterval(settings.Timeout());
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
      uart_->SetUseDefaultBaud(true);
      OpenPort();
    } else {
      OpTimer.stop();
      StepTimer.stop();
      uart_->Close();
      SetState(0);
    }
  });
}

void TFlashDumper::OpenPort() {
  SetState(0);
  if (uart_->Open()) {
    Log(QStringLiteral("Port %1 opened").arg(uart_->Port()), lkProgress);
    SetState(1);
  } else {
    Log(QStringLiteral("Failed to open UART port %1.\n\nPlease check UART configuration.").arg(uart_->Port()),
        lkError);
    if (!uart_->LastError().isEmpty())
      Log(QStringLiteral("%1: %2").arg(uart_->Port(), uart_->LastError()), lkError);
  }
}

void TFlashDumper::SetState(int s) {
  if (!uart_->Opened()) {
    State = 0;
    return;
  }
  if (s == 1) {
    uart_->SetUseDefaultBaud(true);
    Log(QStringLiteral("waiting for device ..."), lkWarning);
  }
  if (s != State) {
    uart_->ExpectRaw(0);
    State = s;
    if (s == 2) {
      LastReply.clear();
      CheckProtection();
    }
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
    OpTimer.stop();
    Log(QStringLiteral("ok"), lkSuccess);
    if (State == 2 && Next) (this->*Next)();
  } else if (line == QLatin1String("#$nak")) {
    Finish();
  } else if (line != QLatin1String("#$lck") && line != QLatin1String("#$ulk")) {
    OpTimer.stop();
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
    SendQueryLock(*uart_);
    OpTimer.start();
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
    uart_->ExpectRaw(FLASH_PAGE_SIZE);
    uint32_t address = uint32_t(PageIndex) * FLASH_PAGE_SIZE + uint32_t(StartAddress);
    Log(QStringLiteral("read page, addr = 0x%1").arg(address, 0, 16), lkProgress);
    SendReadPage(*uart_, address);
    if (!OpTimer.isActive()) OpTimer.start();
  } else {
    Log(QStringLiteral("complete"), lkSuccess);
    Finish();
  }
}

void TFlashDumper::OnRawPage() {
  OpTimer.stop();
  if (Output) Output->Append(uart_->RawData());
  ++PageIndex;
  StepTimer.start();
}

void TFlashDumper::OnOpTimeout() {
  OpTimer.stop();
  if (State > 1) {
    Log(QStringLiteral("operation timeout"), lkError);
    SetActive(false);
  }
}

void TFlashDumper::OnPortClosed(TCommCloseReason reason) {
  Log(QStringLiteral("closed with reason %1").arg(CloseReasonName(reason)), lkProgress);
  SetState(0);
}

void TFlashDumper::Finish() {
  if (OnDone) OnDone(this);
}
