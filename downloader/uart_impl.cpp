#include "uart_impl.h"

#include <QSerialPort>
#include <QThread>
#include <algorithm>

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
