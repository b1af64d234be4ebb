#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "Messages.h"

// The workers of the parallel loops that stages of one job run side by side: a loop constructed
// on a thread inside a ThreadBudget::Scope holds one of the budget's permits for every item it
// runs, so that all of them together run no more items at a time than the permits. Items never
// wait for each other, so a permit is always given back. Loops constructed elsewhere (on their
// workers, for instance) are not limited.
//
// A budget with a parent is a share of the parent's: an item holds a permit of both, so that the
// loops of one stage can be held to part of the threads that it shares with another.
class ThreadBudget {
 public:
  explicit ThreadBudget(int permits, ThreadBudget* parent = nullptr);
  ~ThreadBudget();
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  // Blocks until a permit of this budget is free, then one of the parent's, and takes them.
  void Acquire();
  void Release();
  // Makes `permits` more permits free (a share widened once the stage beside it is done).
  void Add(int permits);
  // All the permits this budget has given out or holds: those it started with and those added.
  int permits() const;

  // Makes `budget` the one of the loops constructed on this thread until destroyed; scopes nest.
  class Scope {
   public:
    explicit Scope(ThreadBudget* budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ThreadBudget* previous_;
  };

  // The budget of this thread's innermost scope, or null.
  static ThreadBudget* Current();

 private:
  ThreadBudget* parent_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  int free_;     // guarded by mutex_
  int permits_;  // guarded by mutex_
};

// The program's one parallel loop: runs work(index, worker) once for every index in
// [0, count) on exactly thread_count worker threads and blocks the caller until all are done.
// Indices are handed out one at a time in ascending order; a work function that needs scratch
// state indexes it by the worker number (0 .. thread_count - 1), which no two running calls share.
//
// Usage: construct on the calling thread, connect ProgressUpdate / Message with direct
// connections if wanted, call Run() once, let the object go out of scope.
class RunMultithread : public QObject {
  Q_OBJECT
 public:
  RunMultithread(int count, int thread_count, std::function<void(int, int)> work);

  // Runs the whole loop. The thread count must be at least 1 (a programming error otherwise).
  // Messages raised by the workers are re-emitted on the calling thread, in order, before it
  // returns. Any other exception of a work item stops the handing out of further indices and is
  // rethrown here on the calling thread once every worker has stopped (the first one, when
  // several fail), so that it never ends the program from a worker thread. A second call on the
  // same object hands out nothing.
  void Run();

  // Hands out the next index; false when all are handed out. Called on the worker threads.
  bool GetWorkIndex(int* index);
  // Whether an index is still to be handed out: a worker that finds none ends without waiting
  // for a permit.
  bool HasWorkLeft();

  // True when a work item failed with std::bad_alloc during Run (message 42 was emitted).
  bool ran_out_of_memory() const { return out_of_memory_; }

 signals:
  // Number of indices handed out so far (not finished), emitted on a worker thread, about once
  // per percent of the items and always for the last one, in ascending order. A handler runs
  // under the loop's lock and must not call GetWorkIndex.
  void ProgressUpdate(int finished_count);
  void Message(Messages::Message message, QString additional = QString());

 private:
  void StoreMessage(Messages::Message message, const QString& additional);

  int count_;
  int thread_count_;
  std::function<void(int, int)> work_;
  ThreadBudget* budget_;  // of the constructing thread, or null
  int next_index_ = 0;
  std::mutex mutex_;  // guards next_index_, last_percent_ and pending_messages_
  double last_percent_ = 0.0;
  double percent_step_ = 1.0;
  std::vector<std::pair<Messages::Message, QString>> pending_messages_;
  std::atomic<bool> out_of_memory_{false};
  std::exception_ptr failure_;  // the first exception other than bad_alloc; guarded by mutex_

  friend class MultithreadWorker;
};

// One worker thread of RunMultithread: takes indices until none are left or an item runs out of
// memory (then it reports message 42 and takes no further items). Other exceptions are left to
// the work function that RunMultithread hands it.
class MultithreadWorker : public QThread {
  Q_OBJECT
 public:
  // budget: permits held for every item, or null.
  MultithreadWorker(int worker, std::function<bool(int*)> get_work, std::function<bool()> work_left,
                    std::function<void(int, int)> work, ThreadBudget* budget);

 signals:
  void Message(Messages::Message message, QString additional = QString());

 protected:
  void run() override;

 private:
  int worker_;
  std::function<bool(int*)> get_work_;
  std::function<bool()> work_left_;
  std::function<void(int, int)> work_;
  ThreadBudget* budget_;
};
