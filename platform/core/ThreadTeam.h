// A fixed set of threads that runs jobs 0..n-1 and waits for all of them: Worlds stepped side by side, one
// job per World. Job i always runs on thread i % threads, so a World keeps its thread from frame to frame.
// With fewer than two threads the jobs run in turn on the caller's thread. A frame's jobs come every few
// hundred microseconds, so the threads spin a moment for the next round (and the caller for the end of one)
// before they sleep.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kw {

class ThreadTeam {
public:
    explicit ThreadTeam(int threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    int threads() const { return threads_; }
    // Runs job(0) .. job(count - 1) and returns once every one has returned. Not re-entrant.
    void Run(int count, const std::function<void(int)>& job);

private:
    void Work(int index);

    int threads_;
    std::vector<std::thread> workers_;  // threads 1..threads-1; the caller is thread 0
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* job_ = nullptr;  // published by round_
    int count_ = 0;
    std::atomic<uint64_t> round_{0};
    std::atomic<int> busy_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace kw
