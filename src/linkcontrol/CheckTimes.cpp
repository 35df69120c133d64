/*
 * Converts a point of the run's clock to local calendar fields with localtime_r. The sub-second
 * part is kept in units of 100 microseconds. LocalDate takes only the date part.
 */
#include "linkcontrol/CheckTimes.h"

#include <ctime>

namespace harvolen {

Timestamp LocalTimestamp(Pacing::Clock::time_point when) {
    const std::time_t seconds = Pacing::Clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceSecond = when - Pacing::Clock::from_time_t(seconds);
    auto fraction =
        std::chrono::duration_cast<std::chrono::microseconds>(sinceSecond).count() / 100;
    if (fraction < 0) {  // to_time_t rounded up
        fraction = 0;
    }
    return Timestamp{Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour,
                     local.tm_min, local.tm_sec, static_cast<int>(fraction)};
}

Date LocalDate(Pacing::Clock::time_point when) {
    return LocalTimestamp(when).date;
}

}  // namespace harvolen
