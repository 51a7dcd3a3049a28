// The serial device over QSerialPort, and the link that the serial
// downloader and the flash read-out drive over it. Port names are device
// names ("ttyUSB0" or a full path such as "/dev/pts/3"); Windows names such
// as "COM3" do not exist here and fail to open.
#pragma once

#include <QTimer>
#include <deque>
#include <vector>

#include "uart.h"

class QSerialPort;
class TPortSettings;

class TUartDevImpl : public TUartDev {
  Q_OBJECT
public:
  explicit TUartDevImpl(const QString& port, QObject* parent = nullptr);
  ~TUartDevImpl() override;

  bool Open() override;
  bool SetBaudRate(int rate) override;
  void Write(const uint8_t* buffer, int count) override;
  void Close() override;
  bool IsBaudSupported() const override;
  void ResetTarget(bool bootLoader) override;

  // The platform's reason of the last failed open, for the log.
  QString LastError() const { return lastError_; }
  // Hands what the port has received to HandleRx now, rather than at the
  // next turn of the event loop; false when it held nothing.
  bool ReadPending();

private:
  void ReadAvailable();

  QSerialPort* port_;
  QString lastError_;
};

// What the link hands to its owner. The device's events and the timer's tick
// run through Guard, so an error they raise is reported, not thrown into the
// event loop.
struct TUartLinkEvents {
  std::function<void(const std::function<void()>&)> Guard;
  std::function<void(const QString& text, int kind)> Log;
  // The owner's state change; the link asks for one on the chip's
  // announcement, on a line it did not expect and when the port closes.
  std::function<void(int state)> SetState;
  // "#$ack": the operation timer is stopped and "ok" logged; the step stored
  // for the acknowledgement (RunNext) follows while working. May be empty.
  std::function<void()> OnAck;
  // "#$nak".
  std::function<void()> OnNak;
  // Runs the owner's stored step: on "#$ack" and on the lock answers
  // "#$lck" and "#$ulk", while working.
  std::function<void()> RunNext;
  // The awaited raw bytes are in the device's RawData.
  std::function<void()> OnRawDone;
  // The operation timer ran out; it has been stopped.
  std::function<void()> OnTimeout;
  // The chip announces itself while the owner works with one: the owner may
  // end that work first (a chip it has launched and only waits for), which
  // moves its state. May be empty.
  std::function<void()> OnAnnouncedWhileWorking;
};

// What answers a command: its acknowledgement ("#$ack" or "#$nak"), the lock
// state ("#$lck" or "#$ulk"), or a page read back (8192 raw bytes).
enum class TReply { Ack, Lock, Page };

// How the chip's announcement is recognised.
enum class TAnnouncement {
  LineEnd,    // a line that ends in "UartBurnStart"
  WholeLine,  // exactly "UartBurnStart"
};

// The serial link: the device with its line receiver, the operation
// time-out, the port settings, opening the port, the states that follow the
// port, and the handling of the chip's replies, which the serial downloader
// and the flash read-out share.
class TUartLink {
public:
  // Creates the device for "COM1" as a child of owner, with a line receiver
  // as its consumer; the operation timer runs 5000 ms until port settings
  // are applied. `state` is the owner's state, which the link reads and
  // EnterState moves.
  TUartLink(QObject* owner, int& state, TAnnouncement announcement, TUartLinkEvents events);
  ~TUartLink();
  TUartLink(const TUartLink&) = delete;
  TUartLink& operator=(const TUartLink&) = delete;

  TUartDevImpl* Uart() const { return uart_; }
  QTimer& OpTimer() { return opTimer_; }
  // The last line received from the chip; emptied on entering the working state.
  const QString& LastReply() const { return lastReply_; }

  // Copies the settings into the device; the operation timer takes their time-out.
  void ApplyPortSettings(const TPortSettings& settings);
  // Opens the port and logs the outcome, on failure with the platform's
  // reason; hintDeviceNames adds that port names here are device names when
  // a "COM" name failed.
  bool Open(bool hintDeviceNames = false);
  // Stops the operation timer and closes the port.
  void Close();
  // A command that the chip answers has been sent: its reply, of the kind
  // given, is awaited, and the operation timer is started unless it already
  // runs. A reply of another kind, or one that comes while none is awaited,
  // answers no command of this run: it is logged as a late reply and acts on
  // nothing. So does what the chip still owed to a command of a run that
  // ended (closed, or gave the chip up) while it was awaited: the chip
  // answers in order, so those replies come before the answer to the
  // command in work (see TOwedReply).
  void StartOpTimer(TReply reply = TReply::Ack);
  // Only awaits the reply; the caller runs the operation timer.
  void AwaitReply(TReply reply);
  // Moves the owner's state to s as far as the port allows: a closed port
  // gives dsClosed; dsWaiting returns to 115200 baud and logs "waiting for
  // device ..." (also when the state already was dsWaiting); a new state ends
  // any raw read-back. True when the state changed to s.
  bool EnterState(int s);

  // One line from the chip: the announcement, "#$ack", "#$nak", the lock
  // answers, or a text of the chip, which is logged and abandons the chip.
  // A greeting while the chip in work has not yet answered its lock query
  // gives that chip up ("handshaking message is unexpected now", waiting
  // for device), but the query stays awaited until its time-out: its answer
  // takes the chip in work again (the owner's state moves to working with
  // that answer as the last reply, so the owner's lock check runs on it).
  void HandleLine(const QString& line);
  // Goes on as if the chip had announced itself; unlike a chip that starts
  // anew, it still owes what it owed.
  void Force();

  // A reply that the chip still owes to a command of a run that has ended
  // (closed, or gave its chip up) while it was awaited, kept per port from
  // one link to the next. It may come until the command's time-out. A page
  // (8192 raw bytes) is owed also when its read timed out, and however late
  // it comes: it is owed until its bytes are all in, counted as they come,
  // whatever they hold; bytes that stop short of it for a while were no
  // page (the chip never sent it, or was reset), and the chip's word at
  // their end counts as the chip's.
  struct TOwedReply {
    TReply reply;
    qint64 dueMs;      // steady clock; none for a page
    int pageLeft = 0;  // of a page: the bytes of it still to come
    QByteArray came;   // of a page: the bytes of it that came while owed
    int beyond = 0;    // of a page: bytes after its count, in `came`
    // Of a page: the chip's greeting and its line end at the start of
    // `came`, which came before the page (the chip announced itself anew
    // with the page still to send); -1 while the first bytes do not tell.
    int lead = -1;
  };

  // How long bytes that stop short of an owed page may pause before they
  // count as no page: the pause after which the line receiver, too, takes a
  // text without a line end as whole. A page comes without a pause.
  static constexpr int kOwedPageGapMs = 800;
  // Reads of what the port holds when the operation time-out fires (a page
  // takes two or three).
  static constexpr int kReadsBeforeTimeout = 16;

private:
  void Log(const QString& text, int kind) const;
  void LogLate(const QString& reply) const;
  // A reply of this kind has come: true when it answers the command in
  // work; otherwise it is what the chip owed, or no answer at all, and is
  // logged as late.
  bool Answers(TReply reply);
  // The awaited reply is no longer awaited, but the chip may still send it.
  void OweAwaitedReply();
  // Owed replies that can no longer come are dropped.
  void DropOverdue();
  // The bytes from the chip that are not a page the owner reads: while a
  // page is owed first, they are that page's, up to its end; the others go
  // to the line receiver.
  void Receive(const uint8_t* data, int length);
  // The bytes of the page owed first stopped short of it.
  void OnOwedPageGap();
  // Whether the page owed first, its count in, ends there: not while the
  // bytes at its end may be the start of the chip's greeting, until the
  // bytes after it show whether they go on with it.
  bool OwedPageEndKnown() const;
  // Of the first bytes that came for an owed page (`next` the byte after
  // them, or -1 when it has not come): the length of the greeting lines
  // they begin with (line ends before each included), 0 when they begin
  // none, -1 while they may still begin one or another may follow.
  int GreetingLead(const QByteArray& came, int next) const;
  // The same for bytes that begin with the greeting itself.
  int GreetingLineLead(const QByteArray& came, int next) const;
  // Where each greeting line of a lead ends, the last at the lead's end.
  std::vector<qsizetype> GreetingLineEnds(const QByteArray& lead) const;
  // The page owed first, its count in, is told and dropped. The chip's
  // greeting that crosses its count's end is the chip's: bytes of the page
  // were lost (they came while the port was closed, or the chip was reset
  // while it sent the page), and the page ends where the greeting starts.
  void EndOwedPage();
  // The chip's announcement, or Force. True when it came while the lock
  // query of the chip in work was unanswered and that chip was given up.
  bool Announced();
  // The port closes: what the chip owes is kept for the next run on it.
  void KeepOwedForTheNextRun();

  int& state_;
  TAnnouncement announcement_;
  TUartLinkEvents events_;

  QString lastReply_;
  // The lock answer that takes a chip in work again, while it does so.
  QString answeredLockQuery_;
  bool awaiting_ = false;
  TReply awaited_ = TReply::Ack;
  std::deque<TOwedReply> owed_;
  QTimer opTimer_;
  QTimer owedPageGap_;    // runs while the bytes of an owed page have paused
  quint64 answered_ = 0;  // replies that answered the command in work
  TUartDevImpl* uart_;
  TUartRxStringConsumer lines_;  // the line receiver
};
