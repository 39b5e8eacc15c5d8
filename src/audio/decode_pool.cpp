#include "audio/decode_pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace orb::audio {

namespace {
// Nice 10: below everything else of ours, which runs at 0.
constexpr int kDecodeNice = 10;
constexpr unsigned kMaxThreads = 4;
}  // namespace

DecodePool::DecodePool(unsigned threads) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { run_jobs(); });
}

DecodePool::~DecodePool() { close(); }

void DecodePool::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

unsigned DecodePool::default_size() {
    // One core is left to the rest of the process: with every core decoding,
    // a cue's session thread had to wait for the scheduler to take one back.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxThreads);
}

void DecodePool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void DecodePool::run_jobs() {
#if defined(__linux__)
    // On Linux the nice value belongs to the thread, not the process.
    setpriority(PRIO_PROCESS, unsigned(gettid()), kDecodeNice);
    pthread_setname_np(pthread_self(), "orb-decode");
#endif
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            if (closing_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace orb::audio
