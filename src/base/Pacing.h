#pragma once

#include <chrono>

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

    // The pacing of a real run: real sleeps, the system clock.
    static Pacing& Real();
};

}  // namespace harvolen
