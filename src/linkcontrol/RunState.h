#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The shared state of the link-check run. The run and its worker threads read
// it; the stop button, the stop hotkey and the error limits write it. It is
// process-wide because the run's threads meet only here and in the database.
namespace harvolen {

class WorkerThread;

// The two ways a run checks: worker threads with a batch sender, or
// everything on the user-interface thread with the direct senders.
enum class RunMode { MultiThread, SingleThread };

// The ribbon's link-type choice: "Все", "Новые", "Старые".
enum class LinkType { All, New, Old };

// Set to end every loop of the current run; the run clears it when it starts.
extern std::atomic<bool> StopRequested;

// The current pass resumes an aborted one: the import is skipped.
extern std::atomic<bool> ResumedPass;

// Consecutive search-engine failures of a multi-thread pass: raised and reset
// by the index-check thread, read and reset by the monitor step.
extern std::atomic<int> SearchErrorCount;

// A list of result lines (addresses), filled by worker threads and read or
// saved by the user-interface thread. Adding and reading never interleave.
class RunList {
public:
    void Add(std::string line);
    // A copy of the lines in the order they were added.
    std::vector<std::string> Lines() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Accepted and refused placements of the current account (multi-thread run):
// site_url followed by page_uri.
extern RunList AcceptList;
extern RunList RejectList;
// Blacklisted sites of the whole multi-thread run: "http://" and the host.
extern RunList GblList;

// How the last batch sender ended.
enum class SenderOutcome {
    Drained,         // both batches came back empty
    Stopped,         // a stop or termination request ended the loop
    ExchangeFailed,  // a call failed or the liveness check found no answer
    DatabaseFailed,  // a select or delete failed; no closing line
};

// ActiveSender: the running batch sender, or none. At most one sender runs,
// because every sender works in the one exchange session of the process. The
// sender itself releases the slot as the very last thing it does, so a
// waiter that sees the slot empty may take the sender as gone.
class SenderSlot {
public:
    // Takes the slot for sender; false when another sender holds it.
    bool Occupy(WorkerThread* sender);
    // Gives the slot up and wakes the waiters.
    void Release(WorkerThread* sender, SenderOutcome outcome);
    bool Busy() const;
    // Waits at most timeout for the slot to be empty; true when it is.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // The forced stop: asks the running sender to terminate and waits until
    // it has ended. The sender looks at the request only between batches, so
    // the batch in hand is finished first.
    void StopAndWait();
    // The same request without the wait, for a waiter that serves the window
    // meanwhile (WaitIdle).
    void RequestStop();
    SenderOutcome LastOutcome() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    WorkerThread* sender_ = nullptr;
    SenderOutcome lastOutcome_ = SenderOutcome::Drained;
};

extern SenderSlot ActiveSender;

// What a single-thread run counts. The direct senders raise refused,
// accepted and blacklisted for every decision carried out, and keep
// exchangeFailures as the number of failed sends in a row.
struct SingleRunCounters {
    int refused = 0;
    int accepted = 0;
    int blacklisted = 0;
    int errors = 0;
    int searchFailures = 0;
    int exchangeFailures = 0;
};

}  // namespace harvolen
