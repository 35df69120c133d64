#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace harvolen {

// Base of the run's worker threads: started once, asked to terminate through a
// flag the body polls, and finished when Execute returns. The registry below
// owns every worker, so "releasing itself when done" means being reaped.
class WorkerThread {
public:
    enum class Priority { BelowNormal, Normal, AboveNormal };

    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void RequestTerminate() { terminateRequested_ = true; }
    bool TerminateRequested() const { return terminateRequested_; }
    bool Finished() const { return finished_; }

    // A hint only; the scheduler of this platform is left as it is.
    void SetPriority(Priority priority) { priority_ = priority; }
    Priority GetPriority() const { return priority_; }

    void Join();

protected:
    WorkerThread() = default;
    virtual void Execute() = 0;

private:
    friend class WorkerRegistry;
    void Start();

    std::thread thread_;
    std::atomic<bool> terminateRequested_{false};
    std::atomic<bool> finished_{false};
    std::atomic<Priority> priority_{Priority::Normal};
};

// The running page checkers (ThreadList): a guarded list of references with
// add, find-and-remove and count. The list does not own the threads; when it
// is destroyed it asks every listed thread to terminate, without waiting.
class TMyThreadList {
public:
    ~TMyThreadList();
    void Add(WorkerThread* thread);
    void Remove(WorkerThread* thread);
    size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::vector<WorkerThread*> threads_;
};

// Every live worker of the process. Shutdown joins them all before the
// database connection closes; a new run waits until the previous one's
// workers are gone.
class WorkerRegistry {
public:
    ~WorkerRegistry();

    // Takes ownership and starts the worker; returns it for the caller's use.
    template <typename T>
    T* Launch(std::unique_ptr<T> worker) {
        T* raw = worker.get();
        Adopt(std::move(worker));
        return raw;
    }

    // Joins and frees the workers whose body has returned, except keep, which
    // its holder still looks at; returns how many are left.
    size_t Reap(const WorkerThread* keep = nullptr);
    size_t LiveCount();
    void RequestTerminateAll();
    // Requests termination of every worker and joins them all.
    void JoinAll();

private:
    void Adopt(std::unique_ptr<WorkerThread> worker);

    std::mutex mutex_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;
};

}  // namespace harvolen
