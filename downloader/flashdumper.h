// Reads a range of the chip's flash back over the serial boot loader.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "downloadbase.h"
#include "meminfo.h"
#include "uart_impl.h"
#include "utils.h"

class TFlashDumper : public QObject {
  Q_OBJECT
public:
  explicit TFlashDumper(QObject* parent = nullptr);
  ~TFlashDumper() override;

  void ApplyPortSettings(const TPortSettings& settings);
  // Opens the port and waits for the chip; the pages are appended to output.
  bool Start(int32_t startAddress, int32_t pageCount, TMemoryStream* output);
  bool IsActive() const { return State != dsClosed; }
  void SetActive(bool active);
  void SetState(int state);

  TUartDevImpl* Uart() const { return link_.Uart(); }

  int State = dsClosed;  // a TDownloaderState
  // The read-out has ended: done, refused, or cut by a lost chip or port.
  std::function<void(TFlashDumper*)> OnDone;
  std::function<void(TFlashDumper*, const QString&, int)> OnLog;
  std::function<void(TFlashDumper*, int, qint64)> OnProgress;

private:
  using Step = void (TFlashDumper::*)();

  void Log(const QString& text, int kind);
  void Guarded(const std::function<void()>& step);
  void OpenPort();
  void RunNext();
  void CheckProtection();
  void StartDump();
  void NextPage();
  void OnRawPage();
  void OnOpTimeout();
  void Finish();

  QTimer StepTimer;
  Step Next = nullptr;
  bool closing_ = false;  // SetActive(false) closes the port
  TMemoryStream* Output = nullptr;
  int32_t PageIndex = 0;
  int32_t StartAddress = 0;
  int32_t PageCount = 0;
  // Last, so that the device goes first when the dumper is destroyed.
  TUartLink link_;
};
