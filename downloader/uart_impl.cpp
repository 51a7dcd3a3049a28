#include "uart_impl.h"

#include <QHash>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "downloadbase.h"
#include "meminfo.h"

namespace {

bool IsSupported(int rate) {
  const auto& rates = SupportedBaudRates();
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the chip on each port still owes to the runs that closed it.
QHash<QString, std::deque<TUartLink::TOwedReply>>& OwedOnPorts() {
  static QHash<QString, std::deque<TUartLink::TOwedReply>> owed;
  return owed;
}

// Hands the device's bytes that are not raw to a function.
class TRxTap : public IUartRxConsumer {
public:
  explicit TRxTap(std::function<void(const uint8_t*, int)> receive) : receive_(std::move(receive)) {}
  void Consume(const uint8_t* data, int length) override { receive_(data, length); }

private:
  std::function<void(const uint8_t*, int)> receive_;
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The chip's greeting.
QByteArray Greeting() { return QByteArrayLiteral("UartBurnStart"); }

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

bool TUartDevImpl::ReadPending() { return port_->isOpen() && port_->waitForReadyRead(0); }

void TUartDevImpl::ReadAvailable() {
  if (!port_->isOpen()) return;
  const QByteArray data = port_->readAll();
  if (!data.isEmpty()) HandleRx(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size()));
}

// ---- Link --------------------------------------------------------------------

TUartLink::TUartLink(QObject* owner, int& state, TAnnouncement announcement, TUartLinkEvents events)
    : state_(state), announcement_(announcement), events_(std::move(events)) {
  opTimer_.setInterval(5000);
  // The time-out the user set, not up to 5 % less.
  opTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&opTimer_, &QTimer::timeout, owner, [this] {
    events_.Guard([this] {
      // What the port holds came before the time-out, though a busy program
      // may see the time-out first: it is read first, and a reply in it is
      // in time. A chip that keeps sending does not hold the time-out off.
      const quint64 answered = answered_;
      for (int read = 0; read < kReadsBeforeTimeout && opTimer_.isActive() && answered_ == answered; ++read)
        if (!uart_->ReadPending()) break;
      if (!opTimer_.isActive() || answered_ != answered) return;
      opTimer_.stop();
      // A page that did not come in time may still come, however late.
      if (awaiting_ && awaited_ == TReply::Page) OweAwaitedReply();
      awaiting_ = false;
      events_.OnTimeout();
    });
  });
  owedPageGap_.setSingleShot(true);
  owedPageGap_.setInterval(kOwedPageGapMs);
  QObject::connect(&owedPageGap_, &QTimer::timeout, owner, [this] { events_.Guard([this] { OnOwedPageGap(); }); });
  uart_ = new TUartDevImpl(QStringLiteral("COM1"), owner);
  lines_.OnLine = [this](const QString& line) { events_.Guard([&] { HandleLine(line); }); };
  uart_->SetConsumer(std::make_unique<TRxTap>([this](const uint8_t* data, int length) { Receive(data, length); }));
  uart_->OnClose = [this](TCommCloseReason reason) {
    events_.Guard([&] {
      KeepOwedForTheNextRun();
      Log(QString::asprintf("closed with reason %s", qUtf8Printable(CloseReasonName(reason))), lkProgress);
      events_.SetState(dsClosed);
    });
  };
  uart_->OnRawDone = [this](TUartDev*) {
    events_.Guard([this] {
      ++answered_;
      awaiting_ = false;
      owed_.clear();
      owedPageGap_.stop();
      events_.OnRawDone();
    });
  };
}

TUartLink::~TUartLink() {
  if (uart_->Opened()) KeepOwedForTheNextRun();
  opTimer_.stop();
  delete uart_;
}

void TUartLink::Log(const QString& text, int kind) const {
  if (events_.Log) events_.Log(text, kind);
}

void TUartLink::LogLate(const QString& reply) const {
  Log(QStringLiteral("late reply ignored: %1 (no command awaits it)").arg(reply), lkNotice);
}

void TUartLink::OweAwaitedReply() {
  if (!awaiting_) return;
  awaiting_ = false;
  TOwedReply owed{awaited_, NowMs() + std::max(opTimer_.remainingTime(), 0)};
  if (awaited_ == TReply::Page) {
    // What is left of the read the device awaits comes as the owed page.
    owed.pageLeft = uart_->RawExpected() > 0 ? uart_->RawExpected() : FLASH_PAGE_SIZE;
    uart_->ExpectRaw(0);
  }
  owed_.push_back(owed);
}

void TUartLink::DropOverdue() {
  while (!owed_.empty() && owed_.front().reply != TReply::Page && owed_.front().dueMs <= NowMs()) owed_.pop_front();
}

void TUartLink::Receive(const uint8_t* data, int length) {
  while (length > 0) {
    DropOverdue();
    if (std::none_of(owed_.begin(), owed_.end(), [](const TOwedReply& o) { return o.reply == TReply::Page; })) {
      lines_.Consume(data, length);
      return;
    }
    if (owed_.front().reply == TReply::Page) {
      TOwedReply& page = owed_.front();
      int n = std::min(page.pageLeft, length);
      if (page.lead < 0) {
        // A byte at a time while the start may be the greeting's line.
        n = 1;
        page.came.append(char(data[0]));
        page.lead = GreetingLead(page.came, length > 1 ? int(data[1]) : -1);
        page.came.chop(1);
        if (page.lead > 0) page.pageLeft += page.lead;
      }
      if (page.pageLeft == 0) {
        // After the count, a byte at a time up to a line end.
        n = 1;
        ++page.beyond;
      }
      page.came.append(reinterpret_cast<const char*>(data), n);
      page.pageLeft -= std::min(page.pageLeft, n);
      data += n;
      length -= n;
      if (page.pageLeft > 0 || !OwedPageEndKnown()) {
        owedPageGap_.start();
      } else {
        owedPageGap_.stop();
        EndOwedPage();
      }
      continue;
    }
    // A line at a time: the chip's answer to what is owed before the page
    // ends where its line does.
    int n = 0;
    while (n < length && !IsLineEnd(char(data[n]))) ++n;
    n = std::min(n + 1, length);
    lines_.Consume(data, n);
    data += n;
    length -= n;
  }
}

bool TUartLink::OwedPageEndKnown() const {
  const TOwedReply& page = owed_.front();
  if (page.beyond > 0) return IsLineEnd(page.came.back()) || page.beyond > Greeting().size();
  // The page's last bytes may begin the greeting or its line end.
  const QByteArray greeting = Greeting() + '\r';
  for (qsizetype k = 1; k <= greeting.size(); ++k)
    if (page.came.endsWith(greeting.left(k))) return false;
  return true;
}

int TUartLink::GreetingLead(const QByteArray& bytes, int next) const {
  // The chip greets after a line end, as it does at a reset: the line ends
  // before the greeting (a few; more are no greeting's) are part of its line.
  // A chip whose reset bounced greets more than once: every greeting line
  // before the page is the chip's, so the bytes after the last one are
  // awaited before the lead is known.
  constexpr qsizetype kLineEndsBefore = 4;
  qsizetype lead = 0;
  for (;;) {
    qsizetype at = lead;
    while (at < bytes.size() && IsLineEnd(bytes[at])) ++at;
    if (at - lead > kLineEndsBefore) return int(lead);
    if (at == bytes.size()) {
      // The next byte tells whether another greeting follows.
      if (lead == 0 || next < 0 || IsLineEnd(char(next)) || next == Greeting()[0]) return -1;
      return int(lead);
    }
    const int line = GreetingLineLead(bytes.mid(at), next);
    if (line < 0) return -1;
    if (line == 0) return int(lead);
    lead = at + line;
  }
}

int TUartLink::GreetingLineLead(const QByteArray& came, int next) const {
  const QByteArray greeting = Greeting();
  const qsizetype size = came.size();
  if (size <= greeting.size()) return greeting.startsWith(came) ? -1 : 0;
  if (!came.startsWith(greeting) || !IsLineEnd(came[greeting.size()])) return 0;
  if (came[greeting.size()] == '\n') return int(greeting.size() + 1);
  // CR LF or CR: after the CR the next byte tells.
  if (size == greeting.size() + 1) {
    if (next < 0 || next == '\n') return -1;
    return int(size);
  }
  return int(greeting.size() + (came[greeting.size() + 1] == '\n' ? 2 : 1));
}

std::vector<qsizetype> TUartLink::GreetingLineEnds(const QByteArray& lead) const {
  std::vector<qsizetype> ends;
  qsizetype at = 0;
  while (at < lead.size()) {
    qsizetype start = at;
    while (start < lead.size() && IsLineEnd(lead[start])) ++start;
    const int line = GreetingLineLead(lead.mid(start), -1);
    at = line > 0 ? start + line : lead.size();
    ends.push_back(at);
  }
  return ends;
}

void TUartLink::EndOwedPage() {
  TOwedReply page = owed_.front();
  owed_.pop_front();
  // A page that begins with the greeting's line itself, followed by the
  // chip's greeting (after line ends) where the page ends: the greeting
  // came after the page, which began with the first of the greeting lines
  // before it that lets it end there.
  if (page.lead > 0) {
    const qsizetype count = page.came.size() - page.beyond - page.lead;
    std::vector<qsizetype> starts{0};
    for (qsizetype end : GreetingLineEnds(page.came.left(page.lead))) starts.push_back(end);
    starts.pop_back();  // the lead itself: the page as counted
    for (qsizetype start : starts) {
      const qsizetype pageEnd = start + count;
      qsizetype at = pageEnd;
      while (at < page.came.size() && IsLineEnd(page.came[at])) ++at;
      const QByteArray after = page.came.mid(at), greeting = Greeting();
      if (!after.isEmpty() && (after.startsWith(greeting) || greeting.startsWith(after))) {
        page.beyond = int(page.came.size() - pageEnd);
        page.lead = int(start);
        break;
      }
    }
  }
  // The greeting that came before the page is the chip's.
  const qsizetype lead = std::max(page.lead, 0);
  if (lead > 0) lines_.Consume(reinterpret_cast<const uint8_t*>(page.came.constData()), int(lead));
  const qsizetype count = page.came.size() - page.beyond;
  const QByteArray greeting = Greeting();
  qsizetype end = count;
  for (qsizetype at = std::max<qsizetype>(lead, count - greeting.size() - 1); at < count && end == count; ++at) {
    if (page.came.mid(at, greeting.size()) != greeting) continue;
    // The greeting and its line end (CR LF, LF or CR) reach past the count.
    qsizetype after = at + greeting.size();
    while (after < page.came.size() && after < at + greeting.size() + 2 && IsLineEnd(page.came[after])) ++after;
    if (after > count && after > at + greeting.size()) end = at;
  }
  if (end > lead) LogLate(QStringLiteral("%1 bytes of a read-back page").arg(end - lead));
  const QByteArray rest = page.came.mid(end);
  if (!rest.isEmpty()) Receive(reinterpret_cast<const uint8_t*>(rest.constData()), int(rest.size()));
}

void TUartLink::OnOwedPageGap() {
  // Bytes the port holds already are no pause.
  uart_->ReadPending();
  if (owedPageGap_.isActive() || owed_.empty() || owed_.front().reply != TReply::Page || owed_.front().came.isEmpty())
    return;
  TOwedReply& owed = owed_.front();
  // A page that begins with the greeting's line itself came whole when its
  // count holds that line: it began with the last greeting line before it
  // that lets it be whole (none: no greeting came before it).
  if (owed.lead > 0 && owed.pageLeft <= owed.lead) {
    const qsizetype latest = owed.lead - owed.pageLeft;
    qsizetype start = 0;
    for (qsizetype end : GreetingLineEnds(owed.came.left(owed.lead)))
      if (end <= latest) start = end;
    owed.beyond += int(latest - start);
    owed.pageLeft = 0;
    owed.lead = int(start);
  }
  if (owed.pageLeft == 0) {
    EndOwedPage();
    return;
  }
  // Taken off first: the greeting at its start clears what the chip owes.
  const qsizetype lead = std::max(owed_.front().lead, 0);
  const QByteArray whole = owed_.front().came, came = whole.mid(lead);
  owed_.pop_front();
  if (lead > 0) lines_.Consume(reinterpret_cast<const uint8_t*>(whole.constData()), int(lead));
  // The chip's word (its announcement or a reply) on the last line of what
  // came is the chip's; what came before it is told.
  qsizetype end = came.size();
  while (end > 0 && IsLineEnd(came[end - 1])) --end;
  const QByteArray last = came.left(end);
  qsizetype word = came.size();
  for (const char* chipWord : {"UartBurnStart", "#$ack", "#$nak", "#$lck", "#$ulk"})
    if (last.endsWith(chipWord)) word = end - qsizetype(strlen(chipWord));
  const QByteArray told = came.left(word);
  if (std::any_of(told.begin(), told.end(), [](char c) { return !IsLineEnd(c); }))
    LogLate(QStringLiteral("%1 bytes of a read-back page").arg(told.size()));
  const QByteArray rest = came.mid(word);
  if (!rest.isEmpty()) Receive(reinterpret_cast<const uint8_t*>(rest.constData()), int(rest.size()));
}

bool TUartLink::Answers(TReply reply) {
  DropOverdue();
  if (!owed_.empty() && owed_.front().reply == reply) {
    owed_.pop_front();
  } else if (awaiting_ && awaited_ == reply) {
    // The chip answers in order: having answered the command in work, it
    // owes nothing older any more.
    ++answered_;
    awaiting_ = false;
    owed_.clear();
    return true;
  }
  LogLate(lastReply_);
  return false;
}

void TUartLink::KeepOwedForTheNextRun() {
  OweAwaitedReply();
  owedPageGap_.stop();
  OwedOnPorts()[uart_->Port()] = std::move(owed_);
  owed_.clear();
}

void TUartLink::ApplyPortSettings(const TPortSettings& settings) {
  settings.AssignToUart(*uart_);
  opTimer_.setInterval(settings.Timeout());
}

bool TUartLink::Open(bool hintDeviceNames) {
  const QString port = uart_->Port();
  if (uart_->Open()) {
    Log(QString::asprintf("Port %s opened", qUtf8Printable(port)), lkProgress);
    // What the chip still owes to a run that closed this port comes first.
    owed_ = OwedOnPorts().take(port);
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
  uart_->Close();
  opTimer_.stop();
  awaiting_ = false;
}

void TUartLink::AwaitReply(TReply reply) {
  awaiting_ = true;
  awaited_ = reply;
}

void TUartLink::StartOpTimer(TReply reply) {
  AwaitReply(reply);
  if (!opTimer_.isActive()) opTimer_.start();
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
  // What was asked of the chip given up may still come: it is owed.
  OweAwaitedReply();
  uart_->ExpectRaw(0);
  state_ = s;
  // A chip taken in work by the answer to its lock query keeps that answer
  // as the last reply; otherwise the work begins with none.
  if (s == dsWorking) lastReply_ = answeredLockQuery_;
  return true;
}

bool TUartLink::Announced() {
  if (state_ == dsWorking && events_.OnAnnouncedWhileWorking) events_.OnAnnouncedWhileWorking();
  if (state_ == dsWaiting) {
    events_.SetState(dsWorking);
  } else if (state_ == dsWorking) {
    const bool lockQuery = awaiting_ && awaited_ == TReply::Lock;
    Log(QStringLiteral("handshaking message is unexpected now"), lkError);
    events_.SetState(dsWaiting);
    return lockQuery && state_ == dsWaiting;
  }
  return false;
}

void TUartLink::Force() {
  lastReply_ = QStringLiteral("UartBurnStart");
  Announced();
}

void TUartLink::HandleLine(const QString& line) {
  lastReply_ = line;
  const QLatin1String announcement("UartBurnStart");
  if (announcement_ == TAnnouncement::LineEnd ? line.endsWith(announcement) : line == announcement) {
    const bool lockQueryOutstanding = Announced();
    owed_.clear();  // a chip that starts anew owes nothing, also to the chip it ends
    owedPageGap_.stop();
    // The chip greeted again before it answered the lock query it had been
    // sent (its reset bounced, or it greeted twice): it may still answer
    // it, and that answer takes it in work again (below). The query's
    // time-out still bounds it.
    if (lockQueryOutstanding) AwaitReply(TReply::Lock);
  } else if (line == QLatin1String("#$ack")) {
    if (!Answers(TReply::Ack)) return;
    opTimer_.stop();
    Log(QStringLiteral("ok"), lkSuccess);
    if (events_.OnAck) events_.OnAck();
    if (state_ == dsWorking) events_.RunNext();
  } else if (line == QLatin1String("#$nak")) {
    if (Answers(TReply::Ack)) events_.OnNak();
  } else if (line != QLatin1String("#$lck") && line != QLatin1String("#$ulk")) {
    opTimer_.stop();
    awaiting_ = false;
    Log(line, lkWarning);
    if (state_ != dsWaiting) events_.SetState(dsWaiting);
  } else if (Answers(TReply::Lock)) {
    // A lock answer belongs to the query of the chip in work; one that comes
    // after that chip was given up (a late reply of a chip still busy with
    // an earlier command) is owed or late and starts nothing. While waiting
    // for a chip, only a query that a second greeting left unanswered is
    // awaited: its answer takes the chip in work again as a greeting does,
    // and the lock check goes on with this answer instead of asking again.
    if (state_ == dsWaiting) {
      answeredLockQuery_ = lastReply_;
      events_.SetState(dsWorking);
      answeredLockQuery_.clear();
    } else if (state_ == dsWorking) {
      events_.RunNext();
    }
  }
}
