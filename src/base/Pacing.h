#pragma once

#include <chrono>
#include <functional>

// Every fixed pause of the program and every "now" goes through a Pacing
// object, so that tests can shorten time or move the clock without a
// user-facing setting.
namespace harvolen {

class Pacing {
public:
    using Clock = std::chrono::system_clock;

    virtual ~Pacing() = default;
    virtual void Sleep(std::chrono::milliseconds duration);
    virtual Clock::time_point Now() const;

    void SleepMs(long long ms) { Sleep(std::chrono::milliseconds(ms < 0 ? 0 : ms)); }

    // A pause of the user-interface thread that keeps the window served: the
    // duration in slices of at most 20 ms with serve called after each. It is
    // one pause of the given length for whoever counts pauses.
    virtual void SleepServing(std::chrono::milliseconds duration, const std::function<void()>& serve);

    // The pacing of a real run: real sleeps, the system clock.
    static Pacing& Real();
};

}  // namespace harvolen
