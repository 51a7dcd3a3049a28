#include "Async.h"

#include <memory>

TAsyncCallThread::TAsyncCallThread(std::function<void()> proc, std::function<void()> completion)
    : proc_(std::move(proc)), completion_(std::move(completion)) {}

void TAsyncCallThread::run() {
  try {
    if (proc_) proc_();
  } catch (...) {
  }
  if (completion_) completion_();
}

TAsyncCallThread* RunAsync(std::function<void()> proc, std::function<void()> completion) {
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
