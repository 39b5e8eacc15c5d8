// One session's live settings (the engine keeps the table that finds them
// by session id).
//
// The record is written whole on the main thread (update_audio_settings) and
// read by the session's filter on the audio thread, which only ever *tries*
// the read lock and keeps its old settings when a writer is busy.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "audio/audio_settings.h"
#include "audio/eq_coefficients.h"

namespace orb::audio {

class LiveSettings {
public:
    explicit LiveSettings(LiveAudioConfig initial = {}) : config_(std::move(initial)) {}

    // Main thread. Replaces every member, absent ones included. The
    // equaliser's coefficients are worked out here, before the lock.
    void replace(const LiveAudioConfig& config) {
        const PreparedEq prepared = prepare_eq(config, rate_.load());
        std::unique_lock lock(mutex_);
        config_ = config;
        prepared_ = prepared;
    }

    // Any thread but the audio thread: from now on the equaliser's
    // coefficients are prepared for `rate`, the session's own.
    void prepare_for(unsigned rate) {
        rate_.store(rate);
        std::unique_lock lock(mutex_);
        prepared_ = prepare_eq(config_, rate);
    }

    // Audio thread: calls `read(config, prepared)` only when the lock is free
    // right now. `prepared.rate` says which rate the coefficients are for
    // (0: none). Answers whether it did.
    template <class Read>
    bool try_read(Read&& read) const noexcept {
        std::shared_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        read(config_, prepared_);
        return true;
    }

    // Any thread but the audio thread: a copy of the current record.
    LiveAudioConfig snapshot() const {
        std::shared_lock lock(mutex_);
        return config_;
    }

    // For tests that need a writer to hold the record.
    std::shared_mutex& mutex_for_tests() { return mutex_; }

private:
    mutable std::shared_mutex mutex_;
    LiveAudioConfig config_;
    PreparedEq prepared_;
    std::atomic<unsigned> rate_{0};
};
using SharedLiveSettings = std::shared_ptr<LiveSettings>;

}  // namespace orb::audio
