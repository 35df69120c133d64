/*
 * Accumulates CPU and wall time per share in process-wide atomic totals, one slot per TimeShare
 * value. Each thread keeps a nesting depth, so only its outermost TimeShareScope reads the clocks
 * and adds to the totals. Inner scopes, even of another share, only change the depth.
 */
#include "base/TimeShares.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace harvolen {
namespace {

std::array<std::atomic<int64_t>, kTimeShareCount> cpuTotals{};
std::array<std::atomic<int64_t>, kTimeShareCount> wallTotals{};
std::array<std::atomic<int64_t>, kTimeShareCount> callTotals{};
thread_local int depth = 0;

int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds combine into one count, so 2 s and 500 ns give 2000000500.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int64_t WallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The post-increment tests the depth before this scope counts itself, so the first scope on a
// thread sees 0.
TimeShareScope::TimeShareScope(TimeShare share) : share_(share), outermost_(depth++ == 0) {
    if (outermost_) {
        cpuStart_ = ThreadCpuNs();
        wallStart_ = WallNs();
    }
}

TimeShareScope::~TimeShareScope() {
    --depth;
    if (!outermost_) {
        return;
    }
    // The enum value indexes the arrays: Database 0, Http 1, Analysis 2.
    const auto i = static_cast<size_t>(share_);
    cpuTotals[i].fetch_add(ThreadCpuNs() - cpuStart_, std::memory_order_relaxed);
    wallTotals[i].fetch_add(WallNs() - wallStart_, std::memory_order_relaxed);
    callTotals[i].fetch_add(1, std::memory_order_relaxed);
}

TimeShareTotals ReadTimeShares() {
    TimeShareTotals totals;
    for (size_t i = 0; i < kTimeShareCount; ++i) {
        totals.cpuNs[i] = cpuTotals[i].load(std::memory_order_relaxed);
        totals.wallNs[i] = wallTotals[i].load(std::memory_order_relaxed);
        totals.calls[i] = callTotals[i].load(std::memory_order_relaxed);
    }
    return totals;
}

void ResetTimeShares() {
    for (size_t i = 0; i < kTimeShareCount; ++i) {
        cpuTotals[i] = 0;
        wallTotals[i] = 0;
        callTotals[i] = 0;
    }
}

}  // namespace harvolen
