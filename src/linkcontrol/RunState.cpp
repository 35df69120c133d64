/*
 * Defines the process-wide run flags, the three result lists and the sender slot. RunList guards
 * its vector with a mutex, so worker threads can add while the user-interface thread counts,
 * copies or clears it. SenderSlot keeps one sender pointer under its mutex: Occupy refuses a
 * second sender, Release clears the pointer, records the outcome and wakes the threads blocked in
 * WaitIdle or StopAndWait on the condition variable.
 */
#include "linkcontrol/RunState.h"

#include "base/WorkerThread.h"

namespace harvolen {

std::atomic<bool> StopRequested{false};
std::atomic<bool> ResumedPass{false};
std::atomic<int> SearchErrorCount{0};
RunList AcceptList;
RunList RejectList;
RunList GblList;
SenderSlot ActiveSender;

void RunList::Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> RunList::Lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can walk it without holding the mutex.
    return lines_;
}

size_t RunList::Count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void RunList::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

bool SenderSlot::Occupy(WorkerThread* sender) {
    std::lock_guard lock(mutex_);
    if (sender_) {
        return false;
    }
    sender_ = sender;
    return true;
}

void SenderSlot::Release(WorkerThread* sender, SenderOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        // Only the holder can release; a release by any other pointer changes nothing and wakes
        // nobody.
        if (sender_ != sender) {
            return;
        }
        sender_ = nullptr;
        lastOutcome_ = outcome;
    }
    // Notifies after the lock is dropped, so woken waiters can take the mutex at once.
    released_.notify_all();
}

bool SenderSlot::Busy() const {
    std::lock_guard lock(mutex_);
    return sender_ != nullptr;
}

bool SenderSlot::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's last value, so true means the slot is empty even when the
    // wait reached its timeout.
    return released_.wait_for(lock, timeout, [this] { return sender_ == nullptr; });
}

void SenderSlot::StopAndWait() {
    std::unique_lock lock(mutex_);
    if (sender_) {
        // The sender cannot end while the lock is held, so it is still there.
        sender_->RequestTerminate();
    }
    released_.wait(lock, [this] { return sender_ == nullptr; });
}

void SenderSlot::RequestStop() {
    std::lock_guard lock(mutex_);
    if (sender_) {
        sender_->RequestTerminate();
    }
}

SenderOutcome SenderSlot::LastOutcome() const {
    std::lock_guard lock(mutex_);
    return lastOutcome_;
}

}  // namespace harvolen
