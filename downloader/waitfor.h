// Runs the event loop until a condition holds, for the tests, the benchmark
// and the demo, which wait for the downloader's events rather than for a
// duration.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Checks the condition every pollMs while events run; false when it still
// does not hold after timeoutMs.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs, int pollMs) {
  if (cond()) return true;
  QEventLoop loop;
  QTimer poll, deadline;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (cond()) loop.quit();
  });
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(pollMs);
  deadline.setSingleShot(true);
  deadline.start(timeoutMs);
  loop.exec();
  return cond();
}
