// The serial device over QSerialPort. Port names are device names ("ttyUSB0"
// or a full path such as "/dev/pts/3"); Windows names such as "COM3" do not
// exist here and fail to open.
#pragma once

#include "uart.h"

class QSerialPort;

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
