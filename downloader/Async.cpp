#include "Async.h"

#include <QCoreApplication>
#include <deque>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> g_live{0};

// The UI thread's end of PostToUiThread: a queue under a mutex, and a
// queued call that empties it.
class TUiMailbox : public QObject {
  Q_OBJECT
public:
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
  }

  Q_INVOKABLE void Drain() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
  }

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

TUiMailbox* Mailbox() {
  static TUiMailbox* const box = [] {
    auto* b = new TUiMailbox;
    b->moveToThread(QCoreApplication::instance()->thread());
    return b;
  }();
  return box;
}

}  // namespace

TAsyncCallThread::TAsyncCallThread(std::function<void()> proc, std::function<void()> completion)
    : proc_(std::move(proc)), completion_(std::move(completion)) {
  ++g_live;
}

TAsyncCallThread::~TAsyncCallThread() {
  ended_.load(std::memory_order_acquire);
  --g_live;
}

void TAsyncCallThread::run() {
  try {
    if (proc_) proc_();
  } catch (...) {
  }
  if (completion_) completion_();
  ended_.store(true, std::memory_order_release);
}

TAsyncCallThread* RunAsync(std::function<void()> proc, std::function<void()> completion) {
  Mailbox();  // made here, on the UI thread, before any worker posts
  auto* thread = new TAsyncCallThread(std::move(proc), std::move(completion));
  thread->setStackSize(4 * 1024 * 1024);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  return thread;
}

TAsyncCallThread* RunAsyncResult(std::function<int()> call, std::function<void(int)> completion,
                                 int failure) {
  auto result = std::make_shared<int>(failure);
  return RunAsync(
      [call = std::move(call), result, failure] {
        *result = failure;
        *result = call();
      },
      completion ? std::function<void()>([completion = std::move(completion), result] { completion(*result); })
                 : std::function<void()>());
}

int LiveAsyncCalls() { return g_live; }

void PostToUiThread(std::function<void()> fn) { Mailbox()->Post(std::move(fn)); }

#include "Async.moc"
