#include "base/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace harvolen {
namespace {

class FunctionWorker : public WorkerThread {
public:
    explicit FunctionWorker(std::function<void(FunctionWorker&)> body) : body_(std::move(body)) {}

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(FunctionWorker&)> body_;
};

// A worker launches many short workers while the main thread keeps reaping,
// as the index checker launches page checkers while the run's monitor polls.
// Each short worker may end before its launch has returned; none may be freed
// unjoined, and every one of them must have run exactly once.
TEST(WorkerRegistry, WorkersLaunchedFromAWorkerWhileTheMainThreadReaps) {
    constexpr int kShortWorkers = 2000;
    WorkerRegistry registry;
    std::atomic<int> ran{0};
    std::atomic<bool> launcherDone{false};
    registry.Launch(std::make_unique<FunctionWorker>([&](FunctionWorker&) {
        for (int i = 0; i < kShortWorkers; ++i) {
            registry.Launch(std::make_unique<FunctionWorker>([&](FunctionWorker&) { ++ran; }));
        }
        launcherDone = true;
    }));
    size_t polls = 0;
    while (!launcherDone || registry.LiveCount() != 0) {
        registry.LiveCount();
        ++polls;
    }
    EXPECT_EQ(ran.load(), kShortWorkers);
    EXPECT_GT(polls, 0u);
    EXPECT_EQ(registry.LiveCount(), 0u);
}

// Shutdown asks every worker to end and joins it, including workers that a
// winding-down worker launches at the last moment.
TEST(WorkerRegistry, JoinAllEndsWorkersThatLaunchOthersWhileWindingDown) {
    std::atomic<int> finished{0};
    {
        WorkerRegistry registry;
        for (int i = 0; i < 4; ++i) {
            registry.Launch(std::make_unique<FunctionWorker>([&](FunctionWorker& self) {
                while (!self.TerminateRequested()) {
                    std::this_thread::yield();
                }
                registry.Launch(
                    std::make_unique<FunctionWorker>([&](FunctionWorker&) { ++finished; }));
                ++finished;
            }));
        }
        EXPECT_EQ(registry.LiveCount(), 4u);
        registry.JoinAll();
        EXPECT_EQ(registry.LiveCount(), 0u);
    }
    EXPECT_EQ(finished.load(), 8);
}

TEST(TMyThreadList, CountsAddsAndRemovesAndAsksTheRestToEndWhenDestroyed) {
    FunctionWorker a([](FunctionWorker&) {});
    FunctionWorker b([](FunctionWorker&) {});
    {
        TMyThreadList list;
        list.Add(&a);
        list.Add(&b);
        list.Remove(&a);
        list.Remove(&a);  // absent: nothing happens
        EXPECT_EQ(list.Count(), 1u);
    }
    EXPECT_FALSE(a.TerminateRequested());
    EXPECT_TRUE(b.TerminateRequested());
}

}  // namespace
}  // namespace harvolen
