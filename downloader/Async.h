// A one-shot worker thread that runs one blocking call off the UI thread.
#pragma once

#include <QThread>
#include <functional>

class TAsyncCallThread : public QThread {
  Q_OBJECT
public:
  TAsyncCallThread(std::function<void()> proc, std::function<void()> completion);

protected:
  void run() override;

private:
  std::function<void()> proc_;
  std::function<void()> completion_;
};

// Starts the procedure on a new thread (4 MiB stack) that frees itself when it
// ends. An error the procedure raises is swallowed; the completion, when
// given, then runs on the worker thread. Callers hand over to the UI thread
// from the completion themselves.
TAsyncCallThread* RunAsync(std::function<void()> proc, std::function<void()> completion);

// For calls that return a result code: the result handed to the completion
// is `failure` unless the call returned normally, so an error swallowed by
// the worker never reads as success.
TAsyncCallThread* RunAsyncResult(std::function<int()> call, std::function<void(int)> completion,
                                 int failure = -1);
