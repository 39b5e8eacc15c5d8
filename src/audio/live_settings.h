// One session's live settings (the engine keeps the table that finds them
// by session id).
//
// The record is written whole on the main thread (update_audio_settings) and
// read by the session's filter on the audio thread, which only ever *tries*
// the read lock and keeps its old settings when a writer is busy.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "audio/audio_settings.h"

namespace orb::audio {

class LiveSettings {
public:
    explicit LiveSettings(LiveAudioConfig initial = {}) : config_(std::move(initial)) {}

    // Main thread. Replaces every member, absent ones included.
    void replace(const LiveAudioConfig& config) {
        std::unique_lock lock(mutex_);
        config_ = config;
    }

    // Audio thread: calls `read(config)` only when the lock is free right now.
    // Answers whether it did.
    template <class Read>
    bool try_read(Read&& read) const noexcept {
        std::shared_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        read(config_);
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
};
using SharedLiveSettings = std::shared_ptr<LiveSettings>;

}  // namespace orb::audio
