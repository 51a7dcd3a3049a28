// The probe downloader: writes the images into flash through a CMSIS-DAP
// probe driven by libdapbridge, verifies them and starts the target.
#pragma once

#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "dapbridge.h"
#include "downloadbase.h"

class TDownloaderDAPLink : public TDownloader {
  Q_OBJECT
public:
  TDownloaderDAPLink(TOperations* operations, TOpBatch* batch, QObject* parent = nullptr);
  ~TDownloaderDAPLink() override;

  // The probe uses the states dsClosed and dsWorking only: dsWaiting (the
  // Restart button) gives up the target in work and waits for a target
  // again, still working.
  bool SetActive(bool active) override;
  void SetState(int state) override;
  // The port text is the probe filter ("DAPLink" alone: any probe); the
  // time-out, raised to five polls when it is shorter, is the target wait.
  bool ApplyPortSettings(const TPortSettings& settings) override;

  static constexpr int PollPeriodMs = 100;
  // A failed target has gone when the probe says no target is there, or
  // when this many polls in a row fail otherwise.
  static constexpr int GoneAfterFailedPolls = 3;

  QString PortFilter;
  int TargetTimeout = 5 * PollPeriodMs;  // ms
  QStringList DeviceList;  // the candidates when several probes match
  int ClockHz = 10000000;
  int OpenMode = 0;
  int RunMode = 0;

protected:
  using Step = std::function<void()>;

  // The steps after the images; the family variant replaces them.
  virtual void BeginItems();
  virtual void ReadProtectionStep();
  virtual void WriteProtectionStep();
  virtual void SetEntryStep();
  virtual void LaunchStep();

  // Transfers on the worker thread, one at a time. The worker gets its own
  // reference to the probe's handle and its own copy of the data, so an
  // abort or the end of the downloader meanwhile frees nothing it uses. The
  // completion runs on the UI thread with CallResult set, unless the
  // downloader has been closed since the call began. Progress goes to the
  // row of `itemIndex` (-1: none).
  void DownloadAsync(uint32_t address, const QByteArray& bytes, int itemIndex, Step completion);
  void ReadAsync(uint32_t address, int count, int itemIndex, TMemoryStream* into, Step completion);
  // Runs the pending step, if the downloader is still active.
  void RunPending();
  // Gives up the target: closes, or in batch mode waits for the next one.
  void Fail();

  Step Pending;
  int CallResult = 0;
  int Progress = 0;  // the library's last progress value
  QString LibText;   // the library's last text

private:
  void Connect();
  void Restart();
  void CloseProbe();
  void OnPollTimer();
  void NextItem();
  void VerifyItem();
  void CompareReadBack();
  void Retry();
  void AsyncDone();
  void Done();
  // Runs a completion of the current activation on the UI thread.
  std::function<void(int)> Completion(Step step);
  std::function<void(int)> ProgressSink(int itemIndex);
  // The library's text callback (any thread).
  static void OnLibText(const char* text, void* user);
  // On the UI thread: a text of the library goes to the log; a progress
  // value of a transfer goes to the row of `itemIndex`.
  void LogLibText(const QString& text);
  void ReportLibProgress(int itemIndex, int progress);
  const TDownloadItem& Item() const { return Items()[size_t(CurrentItem)]; }

  QTimer PollTimer;
  int Countdown = 0;
  bool targetAnswered_ = false;  // the target of this round has answered
  bool awaitingRemoval_ = false;  // polling until the failed target is gone
  int failedPolls_ = 0;           // polls in a row that failed meanwhile
  bool restartAfterWorker_ = false;  // Restart waits for the running transfer
  // Shared with the worker while it transfers; the last owner frees it.
  std::shared_ptr<dap_link> Handle;
  dap_device Device{0, -1, 0, 0};
  int activation_ = 0;
  // The library's text callback reaches this downloader through it.
  struct TextSink;
  std::unique_ptr<TextSink> textSink_;
};
