#include "uart.h"

#include <stdexcept>

QString CloseReasonName(TCommCloseReason reason) {
  return reason == ccShutdown ? QStringLiteral("ccShutdown") : QStringLiteral("ccError");
}

const std::vector<int>& SupportedBaudRates() {
  static const std::vector<int> rates = {110,   300,   600,    1200,   2400,   4800,
                                         9600,  14400, 19200,  38400,  56000,  57600,
                                         115200, 128000, 230400, 256000, 460800, 921600};
  return rates;
}

QString NormalizePortName(const QString& text) {
  bool ok = false;
  int n = text.toInt(&ok, 10);
  if (ok && n >= 0) return QStringLiteral("COM%1").arg(n);
  return text;
}

// ---- Line receiver --------------------------------------------------------

TUartRxStringConsumer::TUartRxStringConsumer() {
  timer_.setInterval(800);
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Flush(); });
}

void TUartRxStringConsumer::Append(const char* data, int length) {
  if (pending_.size() > 800) Flush();
  pending_.append(data, length);
}

void TUartRxStringConsumer::Flush() {
  timer_.stop();
  if (pending_.isEmpty()) return;
  QString line = QString::fromLatin1(pending_);
  pending_.clear();
  if (OnLine) OnLine(line);
}

void TUartRxStringConsumer::Consume(const uint8_t* data, int length) {
  timer_.stop();
  if (pending_.size() > 1000) Flush();
  const char* bytes = reinterpret_cast<const char*>(data);
  int start = 0;
  for (int i = 0; i < length; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    // Every break ends the pending line, also one at the start of a block
    // that completes text received earlier.
    if (i > start) Append(bytes + start, i - start);
    Flush();
    start = i + 1;
  }
  if (length > start) Append(bytes + start, length - start);
  timer_.start();
}

// ---- Device ---------------------------------------------------------------

TUartDev::TUartDev(const QString& port, QObject* parent) : QObject(parent), port_(port) {}

TUartDev::~TUartDev() = default;

void TUartDev::SetPort(const QString& v) {
  QString name = NormalizePortName(v);
  if (name != port_) port_ = name;
}

void TUartDev::SetUseDefaultBaud(bool flag) {
  if (flag == useDefaultBaud_) return;
  useDefaultBaud_ = flag;
  if (opened_ && baud_ != 115200) {
    if (!SetBaudRate(EffectiveBaud()))
      throw std::runtime_error(QStringLiteral("unsupported baud rate: %1").arg(EffectiveBaud()).toStdString());
  }
}

void TUartDev::ExpectRaw(int count) {
  rawExpected_ = count;
  rawData_.clear();
}

void TUartDev::HandleRx(const uint8_t* data, int length) {
  // A chip that ends its lines with CR LF may reach us as CR, then LF in a
  // later read, by which time a raw page can be awaited: that LF belongs to
  // the line ending, not to the page. For a chip that ends lines with CR
  // alone the same byte is page data.
  if (length > 0 && rawExpected_ > 0 && afterCr_ && crLfLines_ && data[0] == '\n') {
    ++data;
    --length;
    afterCr_ = false;  // the line ending is complete; a further LF is data
  }
  if (length > 0 && rawExpected_ > 0) {
    int n = std::min(rawExpected_, length);
    rawData_.append(reinterpret_cast<const char*>(data), n);
    bool done = n == rawExpected_;
    rawExpected_ -= n;
    data += n;
    length -= n;
    afterCr_ = false;
    if (done && OnRawDone) OnRawDone(this);
  }
  if (length > 0) {
    NoteLineBytes(data, length);
    if (consumer_)
      consumer_->Consume(data, length);
    else if (OnData)
      OnData(data, length);
  }
}

void TUartDev::NoteLineBytes(const uint8_t* data, int length) {
  if (afterCr_ && data[0] == '\n') crLfLines_ = true;
  for (int i = 1; i < length && !crLfLines_; ++i)
    if (data[i - 1] == '\r' && data[i] == '\n') crLfLines_ = true;
  afterCr_ = data[length - 1] == '\r';
}

void TUartDev::HandleClosed(TCommCloseReason reason) {
  opened_ = false;
  afterCr_ = false;
  crLfLines_ = false;
  if (OnClose) OnClose(reason);
}
