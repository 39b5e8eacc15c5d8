// The decode pool: a few threads of their own that decode audio files, so
// that a project's warm-up never takes a thread of the command runtime and
// never holds a lock while it decodes.
//
// Its threads run at a lower scheduling priority than the rest of the
// process: DMX frames, playback and the UI win every contest for the CPU,
// and decoding takes what is left.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orb::audio {

class DecodePool {
public:
    // At least one thread.
    explicit DecodePool(unsigned threads);
    // Calls close().
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // Any thread. Jobs start in the order they were posted, as threads free up.
    // Once the pool is closed, jobs are dropped unrun.
    void post(std::function<void()> job);

    // Drops the jobs that have not started and waits for the running ones.
    // Not from a pool thread.
    void close();

    unsigned size() const { return unsigned(threads_.size()); }

    // The pool size for this machine: one per core but one, at least one and
    // at most four.
    static unsigned default_size();

private:
    // Each pool thread: takes the next job and runs it, until the pool closes.
    void run_jobs();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orb::audio
