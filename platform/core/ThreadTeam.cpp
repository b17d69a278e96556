/*
 * Spreads a counted set of jobs over the calling thread and threads_ - 1 workers. Run writes job_,
 * count_ and busy_ first and then raises round_, which is what tells the workers that those fields
 * are ready. A worker runs its own stride of indices and lowers busy_, and Run returns once that
 * count is 0.
 */
#include "platform/core/ThreadTeam.h"

#include <algorithm>
#include <chrono>

namespace kw {

namespace {
// How long a thread spins for what it waits on before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

template <class F>
bool SpinFor(F&& ready) {
    auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        if (ready()) return true;
        // The clock is read on one pass in 64, so the other passes just poll and yield.
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}
}  // namespace

ThreadTeam::ThreadTeam(int threads) : threads_(std::max(1, threads)) {
    for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { Work(i); });
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    start_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadTeam::Run(int count, const std::function<void(int)>& job) {
    if (threads_ < 2 || count < 2) {
        for (int i = 0; i < count; ++i) job(i);
        return;
    }
    job_ = &job;
    count_ = count;
    busy_.store(threads_ - 1, std::memory_order_relaxed);
    {
        // Raised under the mutex, so a worker cannot test the old number and then fall asleep
        // after the notify has gone by.
        std::lock_guard lock(mutex_);
        round_.fetch_add(1, std::memory_order_release);
    }
    start_.notify_all();
    // With 4 threads and 10 jobs the caller runs 0, 4 and 8, while worker 1 runs 1, 5 and 9.
    for (int i = 0; i < count; i += threads_) job(i);
    auto finished = [this] { return busy_.load(std::memory_order_acquire) == 0; };
    if (!SpinFor(finished)) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, finished);
    }
    job_ = nullptr;
}

void ThreadTeam::Work(int index) {
    uint64_t seen = 0;
    for (;;) {
        auto next = [&] { return stop_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != seen; };
        if (!SpinFor(next)) {
            std::unique_lock lock(mutex_);
            start_.wait(lock, next);
        }
        if (stop_.load(std::memory_order_acquire)) return;
        seen = round_.load(std::memory_order_acquire);
        const std::function<void(int)>& job = *job_;
        for (int i = index; i < count_; i += threads_) job(i);
        // The last worker to finish sees 1 here and wakes the caller.
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
    }
}

}  // namespace kw
