#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/RunMultithread.h"

namespace {

struct Outcome {
  std::vector<int> calls;     // how often each index ran
  std::vector<int> progress;  // reported counts, sorted
  std::vector<int> arrival;   // the same, as they arrived
  std::vector<std::pair<Messages::Message, QString>> messages;
};

Outcome RunLoop(int count, int threads, std::function<void(int, int)> extra = nullptr) {
  Outcome out;
  out.calls.assign(count, 0);
  std::mutex m;
  RunMultithread runner(count, threads, [&](int index, int worker) {
    EXPECT_GE(worker, 0);
    EXPECT_LT(worker, threads);
    if (extra)
      extra(index, worker);
    std::lock_guard<std::mutex> lock(m);
    ++out.calls[index];
  });
  QObject::connect(&runner, &RunMultithread::ProgressUpdate, [&](int n) {
    std::lock_guard<std::mutex> lock(m);
    out.progress.push_back(n);
  });
  QObject::connect(&runner, &RunMultithread::Message, [&](Messages::Message code, QString text) {
    out.messages.push_back({code, text});
  });
  runner.Run();
  out.arrival = out.progress;
  std::sort(out.progress.begin(), out.progress.end());
  return out;
}

TEST(RunMultithreadTest, EachIndexRunsExactlyOnce) {
  for (int threads : {1, 3, 8}) {
    for (int count : {0, 1, 2, 7, 8, 9, 250}) {
      const Outcome out = RunLoop(count, threads);
      EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), 1), count)
          << "threads " << threads << " count " << count;
      EXPECT_TRUE(out.messages.empty());
    }
  }
}

TEST(RunMultithreadTest, ProgressReportsFollowTheHandOutRule) {
  EXPECT_TRUE(RunLoop(0, 3).progress.empty());
  EXPECT_EQ(RunLoop(1, 3).progress, std::vector<int>({1}));
  EXPECT_EQ(RunLoop(8, 3).progress, std::vector<int>({2, 3, 4, 5, 6, 7, 8}));
  const std::vector<int> thousand = RunLoop(1000, 8).progress;
  std::vector<int> expected;
  for (int n = 11; n <= 991; n += 10)
    expected.push_back(n);
  expected.push_back(1000);
  EXPECT_EQ(thousand, expected);
  // Reports from several workers arrive in the order they were decided, so that a job's
  // progress never runs backwards.
  for (int round = 0; round < 20; ++round) {
    const Outcome out = RunLoop(3000, 8);
    EXPECT_EQ(out.arrival, out.progress) << "round " << round;
  }
}

TEST(RunMultithreadTest, OneThreadRunsInOrderOffTheCallingThread) {
  std::vector<int> order;
  QThread* const caller = QThread::currentThread();
  std::atomic<bool> on_caller{false};
  RunMultithread runner(20, 1, [&](int index, int) {
    order.push_back(index);
    if (QThread::currentThread() == caller)
      on_caller = true;
  });
  runner.Run();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i)
    expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(on_caller);

  runner.Run();  // a runner hands out its indices once
  EXPECT_EQ(order.size(), 20u);
}

TEST(RunMultithreadTest, OutOfMemoryBecomesMessage42AndTheOthersGoOn) {
  const Outcome out = RunLoop(50, 3, [](int index, int) {
    if (index == 7)
      throw std::bad_alloc();
  });
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].first, Messages::kOutOfMemory);
  EXPECT_TRUE(out.messages[0].second.isEmpty());
  EXPECT_EQ(out.calls[7], 0);
  EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), 1), 49);
}

// Any other exception comes back to the calling thread instead of ending the program. (That no
// further items start afterwards is not asserted: cheap items may all be handed out before the
// failing worker records its exception.)
TEST(RunMultithreadTest, OtherExceptionsAreRethrownOnTheCallingThread) {
  std::atomic<int> calls{0};
  RunMultithread runner(1000, 3, [&calls](int index, int) {
    ++calls;
    if (index == 5)
      throw std::runtime_error("item five");
  });
  try {
    runner.Run();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item five");
  }
  EXPECT_GE(calls.load(), 6);
  EXPECT_FALSE(runner.ran_out_of_memory());
}

// Loops on two threads inside one budget, as stages of a job beside each other: together they
// never run more items at a time than its permits, and every item still runs once.
TEST(ThreadBudgetTest, LoopsOnSeveralThreadsShareItsPermits) {
  for (int permits : {1, 3}) {
    ThreadBudget budget(permits);
    std::atomic<int> running{0}, most{0};
    std::vector<std::atomic<int>> calls(2 * 40);
    auto loop = [&](int first) {
      ThreadBudget::Scope scope(&budget);
      RunMultithread runner(40, 4, [&](int index, int) {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        --running;
        ++calls[first + index];
      });
      runner.Run();
    };
    // A QThread, not a std::thread: Qt's data for a thread it did not start can still be held when
    // so short a test exits, and the leak checker reports it.
    std::unique_ptr<QThread> other(QThread::create(loop, 40));
    other->start();
    loop(0);
    other->wait();
    EXPECT_LE(most, permits);
    EXPECT_GE(most, 1);
    for (const auto& c : calls)
      EXPECT_EQ(c, 1) << "permits " << permits;
  }
}

// A share holds its loops to its own permits within the parent's, and widens when permits are
// added: two stages beside each other, one held to one thread of three until the other is done.
TEST(ThreadBudgetTest, ASharePartsTheParentsPermitsAndWidensWhenAdded) {
  ThreadBudget budget(3);
  ThreadBudget narrow(1, &budget), wide(2, &budget);
  std::atomic<int> in_narrow{0}, narrow_most{0}, in_all{0}, all_most{0};
  auto note = [](std::atomic<int>& now, std::atomic<int>& most) {
    const int n = ++now;
    for (int seen = most; n > seen && !most.compare_exchange_weak(seen, n);) {
    }
  };
  std::atomic<bool> wide_done{false};
  std::atomic<int> narrow_after{0}, calls{0};
  // A QThread rather than a std::thread: the leak checker can find the data Qt keeps for a thread
  // it did not start still held at the exit of so short a test.
  std::unique_ptr<QThread> other(QThread::create([&] {
    ThreadBudget::Scope scope(&wide);
    RunMultithread runner(30, 4, [&](int, int) {
      note(in_all, all_most);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      --in_all;
      ++calls;
    });
    runner.Run();
    wide_done = true;
    narrow.Add(2);
  }));
  other->start();
  {
    ThreadBudget::Scope scope(&narrow);
    RunMultithread runner(60, 4, [&](int, int) {
      note(in_all, all_most);
      const int n = ++in_narrow;
      if (wide_done)
        for (int seen = narrow_after; n > seen && !narrow_after.compare_exchange_weak(seen, n);) {
        }
      else
        EXPECT_LE(n, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      --in_narrow;
      --in_all;
      ++calls;
    });
    runner.Run();
  }
  other->wait();
  EXPECT_EQ(calls, 90);
  EXPECT_LE(all_most, 3);
  EXPECT_LE(narrow_after, 3);

  // Widened, a share of one runs two items at once: each waits until it sees the other.
  ThreadBudget parent(2);
  ThreadBudget share(1, &parent);
  share.Add(1);
  ThreadBudget::Scope scope(&share);
  std::atomic<int> started{0};
  std::atomic<int> met{0};
  RunMultithread runner(2, 2, [&](int, int) {
    ++started;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (started == 2)
      ++met;
  });
  runner.Run();
  EXPECT_EQ(met, 2);
}

// A failing item gives its permit back: one kept would leave every later item waiting for ever.
TEST(ThreadBudgetTest, FailingItemsGiveTheirPermitBack) {
  ThreadBudget budget(1);
  ThreadBudget::Scope scope(&budget);
  const Outcome out = RunLoop(30, 3, [](int index, int) {
    if (index == 4)
      throw std::bad_alloc();
  });
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(std::count(out.calls.begin(), out.calls.end(), 1), 29);
  RunMultithread failing(30, 3, [](int index, int) {
    if (index == 2)
      throw std::runtime_error("item two");
  });
  EXPECT_THROW(failing.Run(), std::runtime_error);
  const Outcome after = RunLoop(30, 3);
  EXPECT_EQ(std::count(after.calls.begin(), after.calls.end(), 1), 30);
}

// Scopes nest and belong to their thread: a loop made elsewhere, on a worker for instance, is
// not limited by them.
TEST(ThreadBudgetTest, ScopesNestAndStayOnTheirThread) {
  ThreadBudget outer(2), inner(1);
  EXPECT_EQ(ThreadBudget::Current(), nullptr);
  {
    ThreadBudget::Scope a(&outer);
    EXPECT_EQ(ThreadBudget::Current(), &outer);
    {
      ThreadBudget::Scope b(&inner);
      EXPECT_EQ(ThreadBudget::Current(), &inner);
    }
    EXPECT_EQ(ThreadBudget::Current(), &outer);
    ThreadBudget* on_worker = &outer;
    RunMultithread runner(1, 1, [&](int, int) { on_worker = ThreadBudget::Current(); });
    runner.Run();
    EXPECT_EQ(on_worker, nullptr);
  }
  EXPECT_EQ(ThreadBudget::Current(), nullptr);
}

TEST(RunMultithreadDeathTest, ThreadCountBelowOneIsAProgrammingError) {
  RunMultithread runner(4, 0, [](int, int) {});
  EXPECT_DEATH(runner.Run(), "thread_count_ > 0");
}

}  // namespace
