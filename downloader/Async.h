// A one-shot worker thread that runs one blocking call off the UI thread,
// and the hand-over of work from any thread back to the UI thread.
#pragma once

#include <cstddef>
#include <functional>

// A thread that runs one procedure and then its completion, and frees
// itself when it ends.
class TAsyncCallThread {
public:
  TAsyncCallThread(std::function<void()> proc, std::function<void()> completion);
  TAsyncCallThread(const TAsyncCallThread&) = delete;
  TAsyncCallThread& operator=(const TAsyncCallThread&) = delete;

  // Starts the thread with the given stack size. After this the object
  // belongs to the thread. Throws std::runtime_error when no thread starts.
  void Start(size_t stackSize);

private:
  ~TAsyncCallThread() = default;
  static void* Main(void* self);

  std::function<void()> proc_;
  std::function<void()> completion_;
};

// Runs the procedure on a new thread (4 MiB stack). An error the procedure
// raises is swallowed; the completion, when given, then runs on the worker
// thread. Callers hand over to the UI thread from the completion themselves
// (PostToUiThread). Call it on the UI thread.
void RunAsync(std::function<void()> proc, std::function<void()> completion);

// Worker threads started by RunAsync that have not ended yet.
int LiveAsyncCalls();

// Makes the UI thread's end of PostToUiThread. Call it on the UI thread
// before another thread may post (RunAsync does).
void PrepareUiThreadPosting();

// Runs fn on the UI thread soon, after what was posted before it. Callable
// from any thread, also one the program did not start; it does not wait.
// The function travels under a mutex and wakes the UI thread through an
// event descriptor, so whatever it captured is complete when it runs.
void PostToUiThread(std::function<void()> fn);

// Functions posted and not run yet.
int PendingUiThreadPosts();
