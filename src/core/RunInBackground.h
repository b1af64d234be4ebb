#pragma once

#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <atomic>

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
// released all the same.
template <typename T>
void RunInBackground(T* object) {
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
  object->moveToThread(&thread);
  thread.start(QThread::InheritPriority);
  done.Wait();
  thread.quit();
  thread.wait();
}
