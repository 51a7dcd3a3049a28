// A one-shot worker thread that runs one blocking call off the UI thread,
// and the hand-over of work from any thread back to the UI thread.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>

class TAsyncCallThread : public QThread {
  Q_OBJECT
public:
  TAsyncCallThread(std::function<void()> proc, std::function<void()> completion);
  ~TAsyncCallThread() override;

protected:
  void run() override;

private:
  std::function<void()> proc_;
  std::function<void()> completion_;
  // Set when run() has let go of the procedures, so that freeing them on
  // the UI thread is ordered after the worker's last use.
  std::atomic<bool> ended_{false};
};

// Starts the procedure on a new thread (4 MiB stack) that frees itself when it
// ends. An error the procedure raises is swallowed; the completion, when
// given, then runs on the worker thread. Callers hand over to the UI thread
// from the completion themselves (PostToUiThread).
TAsyncCallThread* RunAsync(std::function<void()> proc, std::function<void()> completion);

// For calls that return a result code: the result handed to the completion
// is `failure` unless the call returned normally, so an error swallowed by
// the worker never reads as success.
TAsyncCallThread* RunAsyncResult(std::function<int()> call, std::function<void(int)> completion,
                                 int failure = -1);

// Worker threads started by RunAsync that have not been freed yet. The
// program waits for none before it ends.
int LiveAsyncCalls();

// Runs fn on the UI thread once the events queued before it have been
// handled. Callable from any thread, also one the program did not start; it
// does not wait. The function travels under a lock, so whatever it captured
// is complete when it runs.
void PostToUiThread(std::function<void()> fn);
