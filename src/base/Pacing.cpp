/*
 * The real-run implementations of Pacing: thread sleeps and the system clock. The functions are
 * virtual, so a test can override them. SleepServing cuts a pause into slices so the serve
 * callback can run between them.
 */
#include "base/Pacing.h"

#include <algorithm>
#include <thread>

namespace harvolen {

void Pacing::Sleep(std::chrono::milliseconds duration) {
    // A zero or negative duration returns at once, without a sleep.
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

void Pacing::SleepServing(std::chrono::milliseconds duration, const std::function<void()>& serve) {
    constexpr std::chrono::milliseconds kSlice{20};
    // The deadline uses steady_clock, so changes to the wall clock do not stretch the pause. A 50
    // ms pause sleeps 20, 20 and 10 ms with serve after each. Time spent in serve counts toward
    // the deadline, and a non-positive duration never calls serve.
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
        if (serve) {
            serve();
        }
    }
}

Pacing::Clock::time_point Pacing::Now() const {
    return Clock::now();
}

Pacing& Pacing::Real() {
    // One instance shared by every caller, created on first use.
    static Pacing real;
    return real;
}

}  // namespace harvolen
