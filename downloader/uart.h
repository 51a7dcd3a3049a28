// The serial device as the downloaders see it, and the line receiver.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "utils.h"

enum TCommCloseReason { ccShutdown, ccError };
QString CloseReasonName(TCommCloseReason reason);

// Receives the bytes that are not part of a raw read-back.
class IUartRxConsumer {
public:
  virtual ~IUartRxConsumer() = default;
  virtual void Consume(const uint8_t* data, int length) = 0;
};

// Splits received text into lines at CR or LF. Text without a line break is
// delivered 800 ms after the last received byte, or in pieces when it grows
// beyond about 800 to 1000 characters.
class TUartRxStringConsumer : public IUartRxConsumer {
public:
  TUartRxStringConsumer();
  void Consume(const uint8_t* data, int length) override;

  std::function<void(const QString&)> OnLine;

private:
  void Append(const char* data, int length);
  void Flush();

  QByteArray pending_;
  QTimer timer_;
};

// The 18 rates the serial component offers, in increasing order.
const std::vector<int>& SupportedBaudRates();
// "3" gives "COM3"; anything that is not a non-negative integer stays.
QString NormalizePortName(const QString& text);

class TUartDev : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Baud READ Baud WRITE SetBaud)
  Q_PROPERTY(QString Parity READ Parity WRITE SetParity)
  Q_PROPERTY(int DataBits READ DataBits WRITE SetDataBits)
  Q_PROPERTY(double StopBits READ StopBits WRITE SetStopBits)
  Q_PROPERTY(QString Port READ Port WRITE SetPort)
public:
  explicit TUartDev(const QString& port, QObject* parent = nullptr);
  ~TUartDev() override;

  int Baud() const { return baud_; }
  void SetBaud(int v) { if (v != baud_) baud_ = v; }
  QString Parity() const { return parity_; }
  void SetParity(const QString& v) { if (v != parity_) parity_ = v; }
  int DataBits() const { return dataBits_; }
  void SetDataBits(int v) { if (v != dataBits_) dataBits_ = v; }
  double StopBits() const { return stopBits_; }
  void SetStopBits(double v) { if (!(v == stopBits_)) stopBits_ = v; }
  QString Port() const { return port_; }
  void SetPort(const QString& v);

  virtual bool Open() = 0;
  virtual bool SetBaudRate(int rate) = 0;
  virtual void Write(const uint8_t* buffer, int count) = 0;
  virtual void Close() = 0;
  virtual bool IsBaudSupported() const { return true; }
  // True: reset into the boot loader; false: plain reset. Blocks while the
  // reset lines are pulsed.
  virtual void ResetTarget(bool /*bootLoader*/) {}

  bool Opened() const { return opened_; }
  bool UseDefaultBaud() const { return useDefaultBaud_; }
  int EffectiveBaud() const { return useDefaultBaud_ ? 115200 : baud_; }
  // Switches between 115200 and Baud on the open port; throws
  // std::runtime_error "unsupported baud rate: %d" when the port refuses.
  void SetUseDefaultBaud(bool flag);

  // The next count bytes are a raw read-back; 0 ends any expectation.
  void ExpectRaw(int count);
  const QByteArray& RawData() const { return rawData_; }
  int RawExpected() const { return rawExpected_; }

  // Owned; receives all bytes that are not raw.
  void SetConsumer(std::unique_ptr<IUartRxConsumer> consumer) { consumer_ = std::move(consumer); }
  IUartRxConsumer* Consumer() const { return consumer_.get(); }

  std::function<void(const uint8_t*, int)> OnData;
  std::function<void(TUartDev*)> OnRawDone;
  std::function<void(TCommCloseReason)> OnClose;

  // Entry points of the implementation, always on the UI thread.
  void HandleRx(const uint8_t* data, int length);
  void HandleClosed(TCommCloseReason reason);

protected:
  bool opened_ = false;

private:
  // Follows the line ends of the bytes that go to the line receiver.
  void NoteLineBytes(const uint8_t* data, int length);

  bool afterCr_ = false;    // the last byte to the line receiver was a CR
  bool crLfLines_ = false;  // the chip has ended a line with CR LF
  int baud_ = 115200;
  QString parity_;
  int dataBits_ = 8;
  double stopBits_ = 1.0;
  QString port_;
  bool useDefaultBaud_ = true;
  QByteArray rawData_;
  int rawExpected_ = 0;
  std::unique_ptr<IUartRxConsumer> consumer_;
};
