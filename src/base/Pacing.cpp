#include "base/Pacing.h"

#include <thread>

namespace harvolen {

void Pacing::Sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

Pacing::Clock::time_point Pacing::Now() const {
    return Clock::now();
}

Pacing& Pacing::Real() {
    static Pacing real;
    return real;
}

}  // namespace harvolen
