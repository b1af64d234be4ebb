#pragma once

#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// The hand-back of RunInBackground: the background object releases it once when its work has
// ended, which wakes the waiting caller. Later releases do nothing. A semaphore, not a mutex,
// because the releasing thread is not the waiting one.
class BackgroundDone {
 public:
  void Release() {
    if (!released_.exchange(true))
      semaphore_.release();
  }
  void Wait() { semaphore_.acquire(); }

 private:
  QSemaphore semaphore_;
  std::atomic<bool> released_{false};
};

// Runs object->Run(BackgroundDone*) on a temporary thread while the calling thread waits, and
// returns when the object has released the hand-back and the thread has ended. The object is
// handed back to the calling thread before that thread ends, so its owner may destroy it there.
// Run must not let an exception escape; should it return without releasing, the caller is
// released all the same. `meanwhile`, when set, runs on the calling thread before it waits;
// what it throws is thrown once the object is done.
template <typename T>
void RunInBackground(T* object, const std::function<void()>& meanwhile = {}) {
  QThread thread;
  BackgroundDone done;
  QThread* caller = QThread::currentThread();
  QObject::connect(
      &thread, &QThread::started, &thread,
      [object, &done, caller]() {
        object->Run(&done);
        object->moveToThread(caller);
        done.Release();
      },
      Qt::DirectConnection);
#if defined(__SANITIZE_THREAD__)
  // Qt is not built with the sanitizer, which therefore cannot see that wait() orders all the
  // thread did before the thread object and the connection above are destroyed.
  QObject::connect(
      &thread, &QThread::finished, &thread, [&thread] { __tsan_release(&thread); },
      Qt::DirectConnection);
#endif
  object->moveToThread(&thread);
  thread.start(QThread::InheritPriority);
  std::exception_ptr failure;
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  done.Wait();
  thread.quit();
  thread.wait();
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(&thread);
#endif
  if (failure)
    std::rethrow_exception(failure);
}
