#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Where the time of a run goes: CPU and wall time spent inside database
// statements, HTTP calls and page analysis, summed over every thread. The
// scopes cost two clock reads each; the benchmark reads the totals to show
// how much of a run is left to the program's own orchestration.
namespace harvolen {

enum class TimeShare { Database, Http, Analysis };
constexpr size_t kTimeShareCount = 3;

struct TimeShareTotals {
    std::array<int64_t, kTimeShareCount> cpuNs{};
    std::array<int64_t, kTimeShareCount> wallNs{};
    std::array<int64_t, kTimeShareCount> calls{};
};

// Adds the time between its construction and destruction to its share. A
// scope inside another of the same thread is not counted twice.
class TimeShareScope {
public:
    explicit TimeShareScope(TimeShare share);
    ~TimeShareScope();
    TimeShareScope(const TimeShareScope&) = delete;
    TimeShareScope& operator=(const TimeShareScope&) = delete;

private:
    TimeShare share_;
    bool outermost_;
    int64_t cpuStart_ = 0;
    int64_t wallStart_ = 0;
};

TimeShareTotals ReadTimeShares();
void ResetTimeShares();

// The steady clock in nanoseconds, for the measurements' own scopes.
int64_t WallNs();

}  // namespace harvolen
