// POSIX signals: sigaction for SIGINT and SIGTERM, and a self-pipe that an
// event loop can watch, written from the handler.

#include "base/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace harvolen {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// Process-wide, as signal dispositions are. The pipe lives as long as the
// process: a handler may still be writing to it while the object goes.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");
int wakeRead = -1;
int wakeWrite = -1;
struct sigaction found[std::size(kSignals)];

extern "C" void OnStopSignal(int) {
    const int savedErrno = errno;
    caught.fetch_add(1, std::memory_order_relaxed);
    const char byte = 1;
    // Non-blocking: a full pipe already says what this byte would say.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

void OpenWakePipe() {
    if (wakeRead >= 0) {
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
}

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

void Install(StopSignals::Calls calls, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_mask = StopSet();
    action.sa_flags = calls == StopSignals::Calls::Restart ? SA_RESTART : 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, previous ? &previous[i] : nullptr);
    }
}

}  // namespace

StopSignals::StopSignals(Calls calls) : calls_(calls) {
    OpenWakePipe();
    ClearWake();
    caught = 0;
    Install(calls_, found);
}

StopSignals::~StopSignals() {
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &found[i], nullptr);
    }
}

void StopSignals::Hold() {
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopSignals::TakeOver() {
    Install(calls_, nullptr);
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int StopSignals::Count() const {
    return caught.load(std::memory_order_relaxed);
}

int StopSignals::WakeHandle() const {
    return wakeRead;
}

void StopSignals::ClearWake() const {
    char bytes[64];
    while (wakeRead >= 0 && ::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace harvolen
