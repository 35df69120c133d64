/*
 * A first-in first-out line queue guarded by one mutex. Each method holds the mutex for its whole
 * body, so appends from any thread never interleave with a take. Empty and Size return only a
 * snapshot that another thread may change at once.
 */
#include "base/Log.h"

namespace harvolen {

void LogBuffer::Append(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::optional<std::string> LogBuffer::TakeFirst() {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) {
        // An empty queue gives nullopt, not an empty line.
        return std::nullopt;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::vector<std::string> LogBuffer::TakeAll() {
    std::lock_guard lock(mutex_);
    // All lines move out in order and the queue is cleared under the same lock, so no line
    // appended in between is lost.
    std::vector<std::string> all(std::make_move_iterator(lines_.begin()),
                                 std::make_move_iterator(lines_.end()));
    lines_.clear();
    return all;
}

bool LogBuffer::Empty() const {
    std::lock_guard lock(mutex_);
    return lines_.empty();
}

size_t LogBuffer::Size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

}  // namespace harvolen
