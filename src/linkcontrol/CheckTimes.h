#pragma once

#include "base/Pacing.h"
#include "base/ValueTypes.h"

#include <chrono>

// The checks compare the database's timestamps (written by the database in
// the machine's local time) with the run's clock, which tests may move.
namespace harvolen {

// A point of the run's clock as the database writes its local timestamps.
Timestamp LocalTimestamp(Pacing::Clock::time_point when);

// The local calendar date of a point of the run's clock.
Date LocalDate(Pacing::Clock::time_point when);

constexpr std::chrono::hours Days(int days) {
    return std::chrono::hours(24) * days;
}

}  // namespace harvolen
