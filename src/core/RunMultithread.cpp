#include "RunMultithread.h"

#include <memory>
#include <new>

#include "Check.h"

namespace {

thread_local ThreadBudget* current_budget = nullptr;

}  // namespace

ThreadBudget::ThreadBudget(int permits, ThreadBudget* parent)
    : parent_(parent), free_(permits), permits_(permits) {
  IVC_CHECK(permits > 0);
}

void ThreadBudget::Acquire() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  // Always this budget's permit first: an item waiting for the parent's holds only permits of
  // shares, which never hold up an item that runs.
  if (parent_)
    parent_->Acquire();
}

ThreadBudget::~ThreadBudget() {
  // Taken once more, so that a worker that has just given its permit back is out of Release.
  std::lock_guard<std::mutex> lock(mutex_);
}

void ThreadBudget::Release() {
  if (parent_)
    parent_->Release();
  std::lock_guard<std::mutex> lock(mutex_);
  ++free_;
  released_.notify_one();
}

void ThreadBudget::Add(int permits) {
  IVC_CHECK(permits >= 0);
  std::lock_guard<std::mutex> lock(mutex_);
  free_ += permits;
  permits_ += permits;
  released_.notify_all();
}

int ThreadBudget::permits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return permits_;
}

ThreadBudget::Scope::Scope(ThreadBudget* budget) : previous_(current_budget) {
  current_budget = budget;
}

ThreadBudget::Scope::~Scope() {
  current_budget = previous_;
}

ThreadBudget* ThreadBudget::Current() {
  return current_budget;
}

RunMultithread::RunMultithread(int count, int thread_count, std::function<void(int, int)> work)
    : count_(count),
      thread_count_(thread_count),
      work_(std::move(work)),
      budget_(ThreadBudget::Current()) {}

void RunMultithread::Run() {
  IVC_CHECK(thread_count_ > 0);
  // Anything but running out of memory is kept for the calling thread: an exception leaving a
  // thread's run would end the program.
  auto guarded = [this](int index, int worker) {
    try {
      work_(index, worker);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_)
        failure_ = std::current_exception();
    }
  };
  std::vector<std::unique_ptr<MultithreadWorker>> workers;
  workers.reserve(thread_count_);
  for (int w = 0; w < thread_count_; ++w) {
    auto worker = std::make_unique<MultithreadWorker>(
        w, [this](int* index) { return GetWorkIndex(index); }, [this] { return HasWorkLeft(); },
        guarded, budget_);
    // Worker messages are collected under the lock and re-emitted here on the calling thread,
    // so receivers see them in order and before Run returns.
    connect(
        worker.get(), &MultithreadWorker::Message, worker.get(),
        [this](Messages::Message message, const QString& additional) {
          StoreMessage(message, additional);
        },
        Qt::DirectConnection);
    worker->start(QThread::InheritPriority);
    workers.push_back(std::move(worker));
  }
  for (auto& worker : workers)
    worker->wait();
  // The lock comes before the workers go: every worker took it last when it found no index
  // left, which orders its end before their deletion for the thread sanitizer too (QThread's
  // own wait orders them through primitives it cannot see).
  std::vector<std::pair<Messages::Message, QString>> messages;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages.swap(pending_messages_);
  }
  workers.clear();
  for (const auto& m : messages)
    emit Message(m.first, m.second);
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
  }
  if (failure)
    std::rethrow_exception(failure);
}

bool RunMultithread::GetWorkIndex(int* index) {
  // The report goes out under the lock: sent after it, a report could overtake an earlier one
  // of another worker, and the job's progress would run backwards.
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = next_index_;
  if (i >= count_ || failure_)
    return false;
  next_index_ = i + 1;
  const double percent = i * 100.0 / count_;
  if (i == count_ - 1 || percent >= last_percent_ + percent_step_) {
    last_percent_ = percent;
    emit ProgressUpdate(i + 1);
  }
  *index = i;
  return true;
}

bool RunMultithread::HasWorkLeft() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_index_ < count_ && !failure_;
}

void RunMultithread::StoreMessage(Messages::Message message, const QString& additional) {
  if (message == Messages::kOutOfMemory)
    out_of_memory_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  pending_messages_.emplace_back(message, additional);
}

MultithreadWorker::MultithreadWorker(int worker, std::function<bool(int*)> get_work,
                                     std::function<bool()> work_left,
                                     std::function<void(int, int)> work, ThreadBudget* budget)
    : worker_(worker),
      get_work_(std::move(get_work)),
      work_left_(std::move(work_left)),
      work_(std::move(work)),
      budget_(budget) {}

void MultithreadWorker::run() {
  // The permit is taken before the index, so that indices still go out in ascending order of
  // the items that start.
  struct Permit {
    ThreadBudget* budget;
    explicit Permit(ThreadBudget* b) : budget(b) {
      if (budget)
        budget->Acquire();
    }
    ~Permit() {
      if (budget)
        budget->Release();
    }
  };
  int index = -1;
  for (;;) {
    if (budget_ && !work_left_())
      return;
    Permit permit(budget_);
    if (!get_work_(&index))
      return;
    try {
      work_(index, worker_);
    } catch (const std::bad_alloc&) {
      emit Message(Messages::kOutOfMemory, QString());
      return;
    }
  }
}
