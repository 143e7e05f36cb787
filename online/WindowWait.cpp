/*
 * Waits by running a local event loop that a single-shot timer quits, so queued events keep being
 * handled meanwhile.
 */
#include "online/WindowWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

void WaitProcessingEvents(int milliseconds) {
  if (!QCoreApplication::instance()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}
