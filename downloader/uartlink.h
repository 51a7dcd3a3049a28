// The serial link that the serial downloader and the flash read-out both
// drive: the device with its line receiver, the operation time-out, the port
// settings, opening the port and the states that follow the port.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "uart_impl.h"

class TPortSettings;

// What the link hands to its owner. The device's events and the timer's tick
// run through Guard, so an error they raise is reported, not thrown into the
// event loop.
struct TUartLinkEvents {
  std::function<void(const std::function<void()>&)> Guard;
  std::function<void(const QString& text, int kind)> Log;
  // One line received from the chip.
  std::function<void(const QString& line)> OnLine;
  // The awaited raw bytes are in the device's RawData.
  std::function<void()> OnRawDone;
  // The operation timer ran out; it has been stopped.
  std::function<void()> OnTimeout;
  // The port closed; "closed with reason ..." has been logged.
  std::function<void()> OnClosed;
};

class TUartLink {
public:
  // Creates the device for "COM1" as a child of owner, with a line receiver
  // as its consumer; the operation timer runs 5000 ms until port settings
  // are applied.
  TUartLink(QObject* owner, TUartLinkEvents events);
  ~TUartLink();
  TUartLink(const TUartLink&) = delete;
  TUartLink& operator=(const TUartLink&) = delete;

  TUartDevImpl* Uart() const { return uart_; }
  QTimer& OpTimer() { return opTimer_; }

  // Copies the settings into the device; the operation timer takes their time-out.
  void ApplyPortSettings(const TPortSettings& settings);
  // Opens the port and logs the outcome, on failure with the platform's
  // reason; hintDeviceNames adds that port names here are device names when
  // a "COM" name failed.
  bool Open(bool hintDeviceNames = false);
  // Stops the operation timer and closes the port.
  void Close();
  // Starts the operation timer unless it already runs.
  void StartOpTimer();
  // Moves state to s as far as the port allows: a closed port gives 0; s = 1
  // returns to 115200 baud and logs "waiting for device ..." (also when the
  // state already was 1); a new state ends any raw read-back. True when the
  // state changed to s.
  bool EnterState(int& state, int s);

private:
  void Log(const QString& text, int kind) const;

  TUartLinkEvents events_;
  QTimer opTimer_;
  TUartDevImpl* uart_;
};
