#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace harvolen {

// The function through which code outside the window logs a line. With
// immediate set the line is shown at once (and in a message box); that is
// allowed on the user-interface thread only. Without it the line is queued in
// the LogBuffer and reaches the log when the user-interface thread empties it.
using LogSink = std::function<void(const std::string& text, bool immediate)>;

// First-in first-out queue of log lines, appended to by any thread and emptied
// by the user-interface thread.
class LogBuffer {
public:
    void Append(std::string line);
    std::optional<std::string> TakeFirst();
    std::vector<std::string> TakeAll();
    bool Empty() const;
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace harvolen
