// What a PulseAudio sink played, as it happens: parec on the sink's monitor,
// read on a thread of our own, each block stamped with the time it arrived.
// Optionally a silent pacat keeps the sink awake, since an idle null sink
// takes hundreds of milliseconds to start moving.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orb::audio::testing {

class PulseCapture {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kRate = 48000;
    static constexpr unsigned kChannels = 2;

    // `server` is the PULSE_SERVER value; `sink` the sink's name.
    PulseCapture(const std::string& server, const std::string& sink, bool keep_awake = true);
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    bool running() const { return parec_ > 0; }
    // Waits until the monitor delivers samples.
    bool wait_until_flowing(std::chrono::milliseconds timeout);

    // Frames captured so far (interleaved stereo).
    std::vector<int16_t> samples() const;
    size_t frames() const;
    // When frame `index` reached us, estimated from the arrival of its block.
    Clock::time_point time_of(size_t index) const;
    // The frame that reached us at `t` (the inverse of time_of).
    size_t frame_at(Clock::time_point t) const;

private:
    void read_loop();

    pid_t parec_ = -1, pacat_ = -1;
    int pipe_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
    struct Block {
        size_t end_frame;
        Clock::time_point arrived;
    };
    std::vector<Block> blocks_;
};

// First frame at or after `from` whose left or right level exceeds `level`
// (full scale 1.0), or SIZE_MAX.
size_t first_frame_above(const std::vector<int16_t>& stereo, size_t from, double level);
// RMS of one channel over frames [from, to), full scale 1.0.
double channel_rms(const std::vector<int16_t>& stereo, unsigned channel, size_t from, size_t to);
// Rising zero crossings per second of one channel over [from, to).
double channel_frequency(const std::vector<int16_t>& stereo, unsigned channel, size_t from, size_t to, unsigned rate);

}  // namespace orb::audio::testing
