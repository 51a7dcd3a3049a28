/*
 * Wraps one serial device and one operation timer for an owner that supplies its handlers in
 * TUartLinkEvents. The constructor wires the device's line, raw-data and close events, and the
 * timer's tick, to those handlers, each run through Guard. ApplyPortSettings replaces the initial
 * port and time-out, so it should come before Open.
 */
#include "uartlink.h"

#include "downloadbase.h"

TUartLink::TUartLink(QObject* owner, TUartLinkEvents events) : events_(std::move(events)) {
  opTimer_.setInterval(5000);
  // The owner is the connection's context, so the tick is delivered in the owner's thread and
  // stops when the owner is destroyed.
  QObject::connect(&opTimer_, &QTimer::timeout, owner, [this] {
    events_.Guard([this] {
      // The timer is stopped before OnTimeout runs, so the handler may start it again through
      // StartOpTimer.
      opTimer_.stop();
      events_.OnTimeout();
    });
  });
  uart_ = new TUartDevImpl(QStringLiteral("COM1"), owner);
  auto consumer = std::make_unique<TUartRxStringConsumer>();
  consumer->OnLine = [this](const QString& line) { events_.Guard([&] { events_.OnLine(line); }); };
  uart_->SetConsumer(std::move(consumer));
  uart_->OnClose = [this](TCommCloseReason reason) {
    events_.Guard([&] {
      Log(QString::asprintf("closed with reason %s", qUtf8Printable(CloseReasonName(reason))), lkProgress);
      events_.OnClosed();
    });
  };
  uart_->OnRawDone = [this](TUartDev*) { events_.Guard([this] { events_.OnRawDone(); }); };
}

TUartLink::~TUartLink() {
  opTimer_.stop();
  delete uart_;
}

void TUartLink::Log(const QString& text, int kind) const {
  if (events_.Log) events_.Log(text, kind);
}

void TUartLink::ApplyPortSettings(const TPortSettings& settings) {
  settings.AssignToUart(*uart_);
  opTimer_.setInterval(settings.Timeout());
}

bool TUartLink::Open(bool hintDeviceNames) {
  const QString port = uart_->Port();
  if (uart_->Open()) {
    Log(QString::asprintf("Port %s opened", qUtf8Printable(port)), lkProgress);
    return true;
  }
  Log(QString::asprintf("Failed to open UART port %s.\n\nPlease check UART configuration.", qUtf8Printable(port)),
      lkError);
  if (!uart_->LastError().isEmpty()) {
    // For example, a failed "com3" with the hint gives "com3: <reason> (serial ports here are
    // ...)"; the case of "COM" is ignored.
    const QString hint = hintDeviceNames && port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                             ? QStringLiteral(" (serial ports here are device names such as /dev/ttyUSB0)")
                             : QString();
    Log(QStringLiteral("%1: %2%3").arg(port, uart_->LastError(), hint), lkError);
  }
  return false;
}

void TUartLink::Close() {
  opTimer_.stop();
  uart_->Close();
}

void TUartLink::StartOpTimer() {
  // QTimer::start restarts a running timer, so this check keeps the deadline that is already set.
  if (!opTimer_.isActive()) opTimer_.start();
}

bool TUartLink::EnterState(int& state, int s) {
  if (!uart_->Opened()) {
    state = 0;
    return false;
  }
  if (s == 1) {
    uart_->SetUseDefaultBaud(true);
    Log(QStringLiteral("waiting for device ..."), lkWarning);
  }
  if (s == state) return false;
  uart_->ExpectRaw(0);
  state = s;
  return true;
}
