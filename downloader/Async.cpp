/*
 * Runs one procedure on a detached pthread whose object frees itself, and carries functions from
 * any thread to the Qt UI thread. Live workers are counted in an atomic that is raised before the
 * thread is created and lowered only after its object is gone. PrepareUiThreadPosting must run on
 * the UI thread before any post, and RunAsync calls it first so that a worker's completion can
 * post. Post queues a function under a mutex and writes to an eventfd; a QSocketNotifier on the UI
 * thread then drains the whole queue in order, running each function outside the lock.
 */
#include "Async.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Raised before pthread_create and lowered only after the thread has deleted its object, so a
// count of 0 means no worker's object is left.
std::atomic<int> g_live{0};

// The UI thread's end of PostToUiThread: a queue under a mutex, and an
// event descriptor that wakes the UI thread's event loop to empty it.
class TUiMailbox {
public:
  // A nonblocking eventfd is a counter: each Post adds 1 and Drain reads it back to 0, so many
  // posts between two wakes give one readable event.
  TUiMailbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot create the UI thread's event descriptor");
    // Made on the UI thread and parented to the application object, so activated is delivered on
    // the UI thread's event loop.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Drain(); });
  }

  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(fn));
      ++pending_;
    }
    const uint64_t one = 1;
    // Retried only on EINTR; the mutex was released first, so Drain may already hold the function
    // before this wake arrives.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  int Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
  }

private:
  void Drain() {
    uint64_t count;
    // Reading resets the counter so the notifier stops firing for these posts; an empty counter
    // gives EAGAIN, which is simply passed over.
    while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The whole queue is taken at once: functions posted while this batch runs land in the fresh
      // queue and are run on the next wake.
      batch.swap(queue_);
    }
    for (auto& fn : batch) {
      fn();
      fn = nullptr;  // what it captured goes here, on this thread
      // Pending drops only after the function has run and its captures are destroyed, so
      // PendingUiThreadPosts still counts one that is running.
      std::lock_guard<std::mutex> lock(mutex_);
      --pending_;
    }
  }

  int fd_;
  QSocketNotifier* notifier_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  int pending_ = 0;
};

std::atomic<TUiMailbox*> g_mailbox{nullptr};

}  // namespace

TAsyncCallThread::TAsyncCallThread(std::function<void()> proc, std::function<void()> completion)
    : proc_(std::move(proc)), completion_(std::move(completion)) {}

void TAsyncCallThread::Start(size_t stackSize) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Counted before the thread exists, so LiveAsyncCalls cannot miss a thread that is starting.
  ++g_live;
  const int rc = pthread_create(&thread, &attr, &TAsyncCallThread::Main, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    --g_live;
    // No thread owns the object on failure, so it is deleted here; the caller must not touch it
    // after Start throws.
    delete this;
    throw std::runtime_error("cannot start a worker thread");
  }
}

void* TAsyncCallThread::Main(void* self) {
  auto* t = static_cast<TAsyncCallThread*>(self);
  try {
    // An exception from the procedure is swallowed, and the completion still runs below.
    if (t->proc_) t->proc_();
  } catch (...) {
  }
  if (t->completion_) t->completion_();
  // Deleted before the count drops, so a caller that sees LiveAsyncCalls reach 0 finds every
  // worker's object freed.
  delete t;
  --g_live;
  return nullptr;
}

void RunAsync(std::function<void()> proc, std::function<void()> completion) {
  PrepareUiThreadPosting();
  (new TAsyncCallThread(std::move(proc), std::move(completion)))->Start(4 * 1024 * 1024);
}

int LiveAsyncCalls() { return g_live; }

void PrepareUiThreadPosting() {
  // Later calls return at once, so RunAsync may call this every time.
  if (g_mailbox) return;
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  g_mailbox = new TUiMailbox;
}

void PostToUiThread(std::function<void()> fn) {
  TUiMailbox* box = g_mailbox;
  Q_ASSERT(box);
  box->Post(std::move(fn));
}

int PendingUiThreadPosts() {
  TUiMailbox* box = g_mailbox;
  return box ? box->Pending() : 0;
}
