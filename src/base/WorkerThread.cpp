#include "base/WorkerThread.h"

#include <algorithm>

namespace harvolen {

WorkerThread::~WorkerThread() {
    Join();
}

void WorkerThread::Start() {
    thread_ = std::thread([this] {
        Execute();
        finished_ = true;
    });
}

void WorkerThread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

TMyThreadList::~TMyThreadList() {
    std::lock_guard lock(mutex_);
    for (WorkerThread* t : threads_) {
        t->RequestTerminate();
    }
}

void TMyThreadList::Add(WorkerThread* thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
}

void TMyThreadList::Remove(WorkerThread* thread) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(threads_.begin(), threads_.end(), thread);
    if (it != threads_.end()) {
        threads_.erase(it);
    }
}

size_t TMyThreadList::Count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

WorkerRegistry::~WorkerRegistry() {
    JoinAll();
}

void WorkerRegistry::Adopt(std::unique_ptr<WorkerThread> worker) {
    // Started under the lock: a short worker may finish before Start() has
    // stored its std::thread, and Reap must not free it (unjoined) meanwhile.
    // A worker that launches another just waits here for the lock.
    std::lock_guard lock(mutex_);
    workers_.push_back(std::move(worker));
    try {
        workers_.back()->Start();
    } catch (...) {
        workers_.pop_back();  // never started: nothing to join
        throw;
    }
}

size_t WorkerRegistry::Reap(const WorkerThread* keep) {
    std::vector<std::unique_ptr<WorkerThread>> done;
    size_t live = 0;
    {
        std::lock_guard lock(mutex_);
        auto split = std::stable_partition(workers_.begin(), workers_.end(),
                                           [keep](const auto& w) { return w.get() == keep || !w->Finished(); });
        std::move(split, workers_.end(), std::back_inserter(done));
        workers_.erase(split, workers_.end());
        live = workers_.size();
    }
    done.clear();  // joins outside the lock
    return live;
}

size_t WorkerRegistry::LiveCount() {
    return Reap();
}

void WorkerRegistry::RequestTerminateAll() {
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) {
        w->RequestTerminate();
    }
}

void WorkerRegistry::JoinAll() {
    RequestTerminateAll();
    // Workers may launch further workers while they wind down; loop until none is left.
    for (;;) {
        std::vector<std::unique_ptr<WorkerThread>> all;
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty()) {
                return;
            }
            all.swap(workers_);
        }
        for (auto& w : all) {
            w->RequestTerminate();
            w->Join();
        }
    }
}

}  // namespace harvolen
