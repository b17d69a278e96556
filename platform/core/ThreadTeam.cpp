#include "platform/core/ThreadTeam.h"

#include <algorithm>

namespace kw {

ThreadTeam::ThreadTeam(int threads) : threads_(std::max(1, threads)) {
    for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { Work(i); });
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadTeam::Run(int count, const std::function<void(int)>& job) {
    if (threads_ < 2 || count < 2) {
        for (int i = 0; i < count; ++i) job(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        busy_ = threads_ - 1;
        ++round_;
    }
    start_.notify_all();
    for (int i = 0; i < count; i += threads_) job(i);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void ThreadTeam::Work(int index) {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        int count;
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            job = job_;
            count = count_;
        }
        for (int i = index; i < count; i += threads_) (*job)(i);
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        done_.notify_one();
    }
}

}  // namespace kw
