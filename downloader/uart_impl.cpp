#include "uart_impl.h"

#include <QSerialPort>
#include <QThread>
#include <algorithm>

#include "downloadbase.h"
#include "meminfo.h"

namespace {

bool IsSupported(int rate) {
  const auto& rates = SupportedBaudRates();
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

}  // namespace

TUartDevImpl::TUartDevImpl(const QString& port, QObject* parent)
    : TUartDev(port, parent), port_(new QSerialPort(this)) {
  connect(port_, &QSerialPort::readyRead, this, &TUartDevImpl::ReadAvailable);
  connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
    // A device that vanished (unplugged adapter, simulator gone) closes the port.
    if (e == QSerialPort::ResourceError && port_->isOpen()) Close();
  });
}

TUartDevImpl::~TUartDevImpl() {
  // No notices from a device that is being destroyed.
  OnClose = nullptr;
  OnRawDone = nullptr;
  OnData = nullptr;
  port_->disconnect(this);
  port_->close();
}

bool TUartDevImpl::Open() {
  Close();
  port_->setPortName(Port());
  port_->setBaudRate(IsSupported(EffectiveBaud()) ? EffectiveBaud() : 110);
  int bits = DataBits();
  port_->setDataBits(bits >= 5 && bits <= 8 ? QSerialPort::DataBits(bits) : QSerialPort::Data8);
  const QString parity = Parity().toLower();
  port_->setParity(parity == "odd"     ? QSerialPort::OddParity
                   : parity == "even"  ? QSerialPort::EvenParity
                   : parity == "mark"  ? QSerialPort::MarkParity
                   : parity == "space" ? QSerialPort::SpaceParity
                                       : QSerialPort::NoParity);
  long halves = std::lround(StopBits() * 2);
  port_->setStopBits(halves == 3 ? QSerialPort::OneAndHalfStop
                     : halves == 4 ? QSerialPort::TwoStop
                                   : QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  lastError_.clear();
  if (!port_->open(QIODevice::ReadWrite)) lastError_ = port_->errorString();
  opened_ = port_->isOpen();
  return opened_;
}

bool TUartDevImpl::SetBaudRate(int rate) {
  if (!port_->isOpen()) return false;
  if (IsSupported(rate)) port_->setBaudRate(rate);
  opened_ = port_->isOpen();
  return opened_ && port_->baudRate() == rate;
}

void TUartDevImpl::Write(const uint8_t* buffer, int count) {
  if (!port_->isOpen()) return;
  port_->write(reinterpret_cast<const char*>(buffer), count);
  // Hand the bytes to the driver now rather than at the next event loop turn.
  port_->flush();
}

void TUartDevImpl::Close() {
  if (!port_->isOpen()) return;
  port_->close();
  HandleClosed(ccShutdown);
}

bool TUartDevImpl::IsBaudSupported() const { return IsSupported(Baud()); }

void TUartDevImpl::ResetTarget(bool bootLoader) {
  // Ports without modem lines (pseudo-terminals) ignore this.
  if (!port_->isOpen()) return;
  if (bootLoader) {
    port_->setRequestToSend(true);
    port_->setDataTerminalReady(true);
    QThread::msleep(100);
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
  } else {
    port_->setRequestToSend(false);
    port_->setDataTerminalReady(true);
    QThread::msleep(800);
    port_->setDataTerminalReady(false);
  }
}

void TUartDevImpl::ReadAvailable() {
  if (!port_->isOpen()) return;
  const QByteArray data = port_->readAll();
  if (!data.isEmpty()) HandleRx(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
}

// ---- Link --------------------------------------------------------------------

TUartLink::TUartLink(QObject* owner, int& state, TAnnouncement announcement, TUartLinkEvents events)
    : state_(state), announcement_(announcement), events_(std::move(events)) {
  opTimer_.setInterval(5000);
  QObject::connect(&opTimer_, &QTimer::timeout, owner, [this] {
    events_.Guard([this] {
      opTimer_.stop();
      awaiting_ = false;
      events_.OnTimeout();
    });
  });
  uart_ = new TUartDevImpl(QStringLiteral("COM1"), owner);
  auto consumer = std::make_unique<TUartRxStringConsumer>();
  consumer->OnLine = [this](const QString& line) { events_.Guard([&] { HandleLine(line); }); };
  uart_->SetConsumer(std::move(consumer));
  uart_->OnClose = [this](TCommCloseReason reason) {
    events_.Guard([&] {
      Log(QString::asprintf("closed with reason %s", qUtf8Printable(CloseReasonName(reason))), lkProgress);
      events_.SetState(dsClosed);
    });
  };
  uart_->OnRawDone = [this](TUartDev*) {
    events_.Guard([this] {
      awaiting_ = false;
      events_.OnRawDone();
    });
  };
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
    const QString hint = hintDeviceNames && port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                             ? QStringLiteral(" (serial ports here are device names such as /dev/ttyUSB0)")
                             : QString();
    Log(QStringLiteral("%1: %2%3").arg(port, uart_->LastError(), hint), lkError);
  }
  return false;
}

void TUartLink::Close() {
  opTimer_.stop();
  awaiting_ = false;
  uart_->Close();
}

void TUartLink::StartOpTimer() {
  awaiting_ = true;
  if (!opTimer_.isActive()) opTimer_.start();
}

bool TUartLink::ReplyDue() {
  if (!awaiting_) {
    Log(QStringLiteral("late reply ignored: %1 (no command awaits it)").arg(lastReply_), lkNotice);
    return false;
  }
  awaiting_ = false;
  return true;
}

bool TUartLink::EnterState(int s) {
  if (!uart_->Opened()) {
    state_ = dsClosed;
    return false;
  }
  if (s == dsWaiting) {
    uart_->SetUseDefaultBaud(true);
    Log(QStringLiteral("waiting for device ..."), lkWarning);
  }
  if (s == state_) return false;
  uart_->ExpectRaw(0);
  awaiting_ = false;
  state_ = s;
  if (s == dsWorking) lastReply_.clear();
  return true;
}

void TUartLink::HandleLine(const QString& line) {
  lastReply_ = line;
  const QLatin1String announcement("UartBurnStart");
  if (announcement_ == TAnnouncement::LineEnd ? line.endsWith(announcement) : line == announcement) {
    if (state_ == dsWorking && events_.OnAnnouncedWhileWorking) events_.OnAnnouncedWhileWorking();
    if (state_ == dsWaiting) {
      events_.SetState(dsWorking);
    } else if (state_ == dsWorking) {
      Log(QStringLiteral("handshaking message is unexpected now"), lkError);
      events_.SetState(dsWaiting);
    }
  } else if (line == QLatin1String("#$ack")) {
    if (!ReplyDue()) return;
    opTimer_.stop();
    Log(QStringLiteral("ok"), lkSuccess);
    if (events_.OnAck) events_.OnAck();
    if (state_ == dsWorking) events_.RunNext();
  } else if (line == QLatin1String("#$nak")) {
    if (ReplyDue()) events_.OnNak();
  } else if (line != QLatin1String("#$lck") && line != QLatin1String("#$ulk")) {
    opTimer_.stop();
    awaiting_ = false;
    Log(line, lkWarning);
    if (state_ != dsWaiting) events_.SetState(dsWaiting);
  } else if (ReplyDue() && state_ == dsWorking) {
    // A lock answer belongs to the query of the chip in work; one that comes
    // after that chip was given up (a late reply of a chip still busy with
    // an earlier command) starts nothing.
    events_.RunNext();
  }
}
