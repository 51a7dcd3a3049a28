// The serial downloader: writes images through the chip's boot loader,
// verifies them, sets the entry address, locks, launches and counts chips.
#pragma once

#include <QTimer>

#include "downloadbase.h"
#include "uart_impl.h"

class TDownloaderUART : public TDownloader {
  Q_OBJECT
public:
  TDownloaderUART(TOperations* operations, TOpBatch* batch, QObject* parent = nullptr);
  ~TDownloaderUART() override;

  bool SetActive(bool active) override;
  void SetState(int state) override;
  bool ApplyPortSettings(const TPortSettings& settings) override;
  void Force() override;
  void Load() override;
  bool Validate() override;

  TUartDevImpl* Uart() const { return link_.Uart(); }

  // How many times one image is written again after failed verifications
  // before the chip is given up.
  static constexpr int MaxRedownloads = 5;

protected:
  // The wait after the launch.
  bool StepScheduled() const override { return LaunchTimer.isActive(); }

private:
  using Step = void (TDownloaderUART::*)();

  void OpenPort();
  void BeginChip();
  void OnAck();
  void RunNext();
  void CheckProtection();
  void ChooseSpeed();
  void ChangeBaud();
  void AfterBaud();
  void NextItem();
  void SendPage();
  void SendPageData();
  void Retry();
  void StartVerify();
  void VerifyStep();
  void OnRawPage();
  void SetEntryStep();
  void ProtectStep();
  void LaunchStep();
  void StartLaunchWait();
  void OnLaunchTimer();
  void EndLaunchWait();
  void FinishDevice();
  void FinishDeviceNow();
  bool CounterCanGrow();
  void OnOpTimeout();
  const TDownloadItem& Item() const { return Items()[size_t(CurrentItem)]; }

  QTimer LaunchTimer;
  Step Next = nullptr;
  uint8_t PageBuffer[FLASH_PAGE_SIZE];
  uint32_t PageAddress = 0;
  int PageSize = 0;
  uint32_t EntryAddress = 0;
  int Redownloads = 0;
  // The chip's steps are done (the application started, or not asked for):
  // it is counted once, by the launch wait's end or by whatever comes first.
  bool Launched = false;
  // Last, so that the device goes first when the downloader is destroyed.
  TUartLink link_;
};
