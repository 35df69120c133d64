/*
 * Collects timings per statement shape in one process-wide map guarded by a mutex, while an atomic
 * flag records whether collection is switched on. RecordStatementTime normalises the text and adds
 * one call and both durations to its entry. ReadStatementTimes copies the entries under the lock
 * and sorts them after releasing it.
 */
#include "base/StatementTimes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace harvolen {
namespace {

std::atomic<bool> enabled{false};
std::mutex mutex;
std::unordered_map<std::string, StatementTime> times;

bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$';
}

}  // namespace

void EnableStatementTimes(bool on) {
    enabled.store(on, std::memory_order_relaxed);
}

bool StatementTimesEnabled() {
    return enabled.load(std::memory_order_relaxed);
}

std::string StatementShape(std::string_view sql) {
    std::string shape;
    shape.reserve(sql.size());
    for (size_t i = 0; i < sql.size();) {
        // A digit starts a number only at the start of the text or after a non-name character, so
        // "md5" and "l1" keep their digits and "id=17" becomes "id=#".
        const bool startsNumber = sql[i] >= '0' && sql[i] <= '9' &&
                                  (i == 0 || !NameCharacter(sql[i - 1]));
        if (!startsNumber) {
            shape += sql[i++];
            continue;
        }
        while (i < sql.size() && sql[i] >= '0' && sql[i] <= '9') {
            ++i;
        }
        shape += '#';
    }
    return shape;
}

void RecordStatementTime(std::string_view sql, int64_t waitNs, int64_t runNs) {
    std::string shape = StatementShape(sql);
    std::lock_guard lock(mutex);
    StatementTime& entry = times[shape];
    // A fresh entry takes the shape as its text; the map key already holds its own copy.
    if (entry.sql.empty()) {
        entry.sql = std::move(shape);
    }
    ++entry.calls;
    entry.waitNs += waitNs;
    entry.runNs += runNs;
}

std::vector<StatementTime> ReadStatementTimes() {
    std::vector<StatementTime> all;
    {
        std::lock_guard lock(mutex);
        all.reserve(times.size());
        for (const auto& [shape, entry] : times) {
            all.push_back(entry);
        }
    }
    std::sort(all.begin(), all.end(), [](const StatementTime& a, const StatementTime& b) {
        // Entries with equal total run time are ordered by their text, so the order is repeatable.
        return a.runNs != b.runNs ? a.runNs > b.runNs : a.sql < b.sql;
    });
    return all;
}

void ResetStatementTimes() {
    std::lock_guard lock(mutex);
    times.clear();
}

}  // namespace harvolen
