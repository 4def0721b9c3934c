// The pacing gate: spacing, replacement of the waiting call, deadlines, the
// pacing thread's life, and many submitters at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "llm/llm.h"
#include "llm/llm_internal.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace llm {
namespace {

// A latch a call can block on until the test opens it.
class Latch {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Records when each call started.
struct Starts {
  std::mutex mu;
  std::vector<std::pair<std::string, Clock::time_point>> list;
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu);
    list.emplace_back(name, Clock::now());
  }
  std::vector<std::pair<std::string, Clock::time_point>> Get() {
    std::lock_guard<std::mutex> lock(mu);
    return list;
  }
};

gateFn Call(Starts& starts, std::string name, Latch* hold = nullptr) {
  return [&starts, name, hold](const base::Context&) {
    starts.Add(name);
    if (hold) hold->Wait();
    return gateResult{name, "", nullptr};
  };
}

// Waits until the gate's pacing thread has ended (or 5 s).
bool WaitIdle(gate& g) {
  auto until = Clock::now() + 5s;
  while (g.running()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits (up to 5 s) until n calls have started.
bool WaitStarts(Starts& starts, std::size_t n) {
  for (int i = 0; i < 5000; ++i) {
    if (starts.Get().size() >= n) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The one test at the real spacing of 1 s.
TEST(Gate, RealSpacingFirstCallAtOnceNextOneSecondLater) {
  auto g = newGate();
  Starts starts;
  auto bg = base::Context::Background();
  auto t0 = Clock::now();
  auto first = std::async(std::launch::async, [&] { return g->submit(bg, Call(starts, "1")); });
  // The second call comes while the first runs (had it come before the first
  // started, it would replace it as the waiting call).
  ASSERT_TRUE(WaitStarts(starts, 1));
  gateResult second = g->submit(bg, Call(starts, "2"));
  EXPECT_EQ(first.get().a, "1");
  EXPECT_EQ(second.a, "2");
  EXPECT_EQ(second.err, nullptr);
  auto s = starts.Get();
  ASSERT_EQ(s.size(), 2u);
  // "At once" against the 1 s spacing; the margin allows for a loaded machine.
  EXPECT_LT(Seconds(s[0].second - t0), 0.5) << "the first call starts at once";
  // The gate counts the spacing from the moment it hands the first call its
  // turn, which lies between t0 and the call's own record of its start (under
  // TSan that record can come a millisecond or more later).
  EXPECT_GE(Seconds(s[1].second - t0), 1.0) << "starts at least 1 s apart";
  EXPECT_LT(Seconds(s[1].second - s[0].second), 1.5);
  EXPECT_TRUE(WaitIdle(*g));
}

TEST(Gate, WaitingCallStartsWhenASlowCallEnds) {
  auto g = newGate(200ms);
  Starts starts;
  auto bg = base::Context::Background();
  auto slow = [&](const base::Context&) {
    starts.Add("slow");
    std::this_thread::sleep_for(500ms);
    return gateResult{"slow", "", nullptr};
  };
  auto first = std::async(std::launch::async, [&] { return g->submit(bg, slow); });
  ASSERT_TRUE(WaitStarts(starts, 1));
  auto second = g->submit(bg, Call(starts, "next"));
  first.get();
  auto s = starts.Get();
  ASSERT_EQ(s.size(), 2u);
  double gap = Seconds(s[1].second - s[0].second);
  EXPECT_GE(gap, 0.5);
  EXPECT_LT(gap, 0.65) << "no extra spacing after a call longer than the interval";
  EXPECT_EQ(second.a, "next");
}

TEST(Gate, NewerCallReplacesTheWaitingOneAtOnce) {
  auto g = newGate(10ms);
  Starts starts;
  Latch hold;
  auto bg = base::Context::Background();
  auto running = std::async(std::launch::async, [&] { return g->submit(bg, Call(starts, "running", &hold)); });
  while (starts.Get().empty()) std::this_thread::sleep_for(1ms);

  auto waiting = std::async(std::launch::async, [&] { return g->submit(bg, Call(starts, "waiting")); });
  std::this_thread::sleep_for(100ms);  // "waiting" is queued before "newest" comes
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  auto newest = std::async(std::launch::async, [&] { return g->submit(bg, Call(starts, "newest")); });
  // Answered while the running call still holds the gate.
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  gateResult w = waiting.get();
  EXPECT_EQ(w.err, ErrSuperseded);
  EXPECT_EQ(w.a, "");
  EXPECT_EQ(newest.wait_for(50ms), std::future_status::timeout);

  hold.Open();
  EXPECT_EQ(running.get().a, "running");
  EXPECT_EQ(newest.get().a, "newest");
  auto s = starts.Get();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].first, "newest") << "the replaced call is never made";
}

TEST(Gate, DeadlinePassedWhileWaitingIsAnsweredWithoutACall) {
  auto g = newGate(500ms);
  Starts starts;
  Latch hold;
  auto bg = base::Context::Background();
  auto t0 = Clock::now();
  auto slow = std::async(std::launch::async, [&] { return g->submit(bg, Call(starts, "slow", &hold)); });
  while (starts.Get().empty()) std::this_thread::sleep_for(1ms);

  auto shortCtx = base::Context::WithTimeout(bg, 50ms);
  auto late = std::async(std::launch::async, [&] { return g->submit(shortCtx, Call(starts, "late")); });
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(late.wait_for(0ms), std::future_status::timeout) << "answered only when its turn comes";
  std::this_thread::sleep_for(150ms);
  hold.Open();  // the slow call ends about 0.3 s after its start
  gateResult r = late.get();
  EXPECT_EQ(r.err, base::ErrDeadlineExceeded) << "the context's own error, not wrapped";
  EXPECT_GE(Seconds(Clock::now() - t0), 0.45) << "after the spacing wait";
  slow.get();

  // The skipped request did not count as a start: the next call is spaced
  // from the slow call's start and so runs at once.
  gateResult next = g->submit(bg, Call(starts, "next"));
  EXPECT_EQ(next.a, "next");
  auto s = starts.Get();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].first, "next");
  EXPECT_LT(Seconds(s[1].second - s[0].second), 0.8);

  // A cancelled caller is answered with the cancellation.
  auto cancelled = base::Context::WithCancel(bg);
  cancelled.Cancel();
  EXPECT_EQ(g->submit(cancelled, Call(starts, "never")).err, base::ErrCanceled);
  EXPECT_EQ(starts.Get().size(), 2u);
}

TEST(Gate, CallResultsAndContextPassThrough) {
  auto g = newGate(0ms);
  const base::Error own = base::NewError("own");
  auto ctx = base::Context::WithTimeout(base::Context::Background(), 10s);
  gateResult r = g->submit(ctx, [&](const base::Context& c) {
    EXPECT_EQ(c.Deadline(), ctx.Deadline()) << "the call gets the caller's context";
    return gateResult{"a", "b", own};
  });
  EXPECT_EQ(r.a, "a");
  EXPECT_EQ(r.b, "b");
  EXPECT_EQ(r.err, own);
}

TEST(Gate, PacingThreadEndsWhenIdleAndRestartsOnDemand) {
  auto g = newGate(100ms);
  Starts starts;
  auto bg = base::Context::Background();
  EXPECT_FALSE(g->running());
  g->submit(bg, Call(starts, "1"));
  EXPECT_TRUE(WaitIdle(*g));
  std::this_thread::sleep_for(150ms);
  auto t = Clock::now();
  g->submit(bg, Call(starts, "2"));
  auto s = starts.Get();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_LT(Seconds(s[1].second - t), 0.05) << "more than the interval after the last start: at once";
  EXPECT_TRUE(WaitIdle(*g));
  EXPECT_EQ(g->pacingThreadsAtOnce(), 1);
}

TEST(Gate, ManySubmittersEachAnsweredExactlyOnce) {
  auto g = newGate(1ms);
  constexpr int kThreads = 12;
  constexpr int kCalls = 40;
  std::atomic<int> inCall{0}, overlap{0}, made{0};
  std::atomic<int> results{0}, superseded{0}, expired{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        std::string id = std::to_string(t) + "/" + std::to_string(i);
        auto ctx = base::Context::Background();
        if (i % 7 == 3) ctx = base::Context::WithTimeout(ctx, 0ms);  // already ended
        gateResult r = g->submit(ctx, [&, id](const base::Context&) {
          if (inCall.fetch_add(1) != 0) overlap++;
          made++;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          inCall--;
          return gateResult{id, "", nullptr};
        });
        results++;
        if (r.err == ErrSuperseded) {
          superseded++;
        } else if (r.err == base::ErrDeadlineExceeded) {
          expired++;
        } else if (r.err != nullptr || r.a != id) {
          wrong++;  // someone else's answer, or an error from nowhere
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(results.load(), kThreads * kCalls);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(overlap.load(), 0) << "one call at a time";
  EXPECT_EQ(made.load() + superseded.load() + expired.load(), kThreads * kCalls)
      << "every request is answered exactly once: made, replaced or expired";
  EXPECT_GT(superseded.load(), 0) << "bursts are reduced";
  EXPECT_TRUE(WaitIdle(*g));
  EXPECT_EQ(g->pacingThreadsAtOnce(), 1);
}

}  // namespace
}  // namespace llm
