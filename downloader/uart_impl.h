// The serial device over QSerialPort, and the link that the serial
// downloader and the flash read-out drive over it. Port names are device
// names ("ttyUSB0" or a full path such as "/dev/pts/3"); Windows names such
// as "COM3" do not exist here and fail to open.
#pragma once

#include <QTimer>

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
  // A command that the chip answers has been sent: its reply is awaited, and
  // the operation timer is started unless it already runs. A reply ("#$ack",
  // "#$nak", "#$lck", "#$ulk") that comes while none is awaited answers no
  // command of this chip (a late reply of one given up or of an aborted
  // run): it is logged as such and acts on nothing.
  void StartOpTimer();
  // Only awaits the reply; the caller runs the operation timer.
  void AwaitReply() { awaiting_ = true; }
  // Moves the owner's state to s as far as the port allows: a closed port
  // gives dsClosed; dsWaiting returns to 115200 baud and logs "waiting for
  // device ..." (also when the state already was dsWaiting); a new state ends
  // any raw read-back. True when the state changed to s.
  bool EnterState(int s);

  // One line from the chip: the announcement, "#$ack", "#$nak", the lock
  // answers, or a text of the chip, which is logged and abandons the chip.
  void HandleLine(const QString& line);

private:
  void Log(const QString& text, int kind) const;

  int& state_;
  TAnnouncement announcement_;
  TUartLinkEvents events_;
  // The chip owes the reply to a command.
  bool ReplyDue();

  QString lastReply_;
  bool awaiting_ = false;
  QTimer opTimer_;
  TUartDevImpl* uart_;
};
