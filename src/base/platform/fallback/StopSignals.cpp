// The C library's signal(), for a platform without POSIX signals: the count
// alone, no wake handle, and no choice about interrupted calls.

#include "base/StopSignals.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace harvolen {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");
void (*found[std::size(kSignals)])(int) = {};

extern "C" void OnStopSignal(int signal) {
    caught.fetch_add(1, std::memory_order_relaxed);
    // Some C libraries reset the handler before calling it.
    std::signal(signal, OnStopSignal);
}

}  // namespace

StopSignals::StopSignals(Calls calls) : calls_(calls) {
    caught = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        found[i] = std::signal(kSignals[i], OnStopSignal);
    }
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (found[i] != SIG_ERR) {
            std::signal(kSignals[i], found[i]);
        }
    }
}

// Nothing to hold with: a signal during the attachment is the engine's.
void StopSignals::Hold() {}

void StopSignals::TakeOver() {
    for (const int signal : kSignals) {
        std::signal(signal, OnStopSignal);
    }
}

int StopSignals::Count() const {
    return caught.load(std::memory_order_relaxed);
}

int StopSignals::WakeHandle() const {
    return -1;
}

void StopSignals::ClearWake() const {}

}  // namespace harvolen
