// An output backend for tests: every stream is a "device" that pulls samples
// at real-time pace on a thread of its own and keeps them.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/output.h"

namespace orb::audio {

class CaptureOutput : public OutputBackend {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::vector<std::string> device_ids{"audio-out-0"};
        unsigned channels = 2;
        unsigned rate = 0;  // the device's own rate; 0: none named (the source's own is taken)
        std::chrono::milliseconds period{5};
    };

    // What one sink played.
    struct Capture {
        std::string device_id;
        unsigned channels = 0;
        unsigned rate = 0;
        Clock::time_point appended{};  // when playback started
        Clock::time_point ended{};     // when the sink was dropped
        bool source_finished = false;
        bool closed = false;
        std::vector<int16_t> samples;  // interleaved, as the device received them
    };

    CaptureOutput() : CaptureOutput(Options{}) {}
    explicit CaptureOutput(Options options) : options_(std::move(options)) {}

    std::optional<OutputDevice> find_output(std::string_view device_id) override;
    Result<std::unique_ptr<OutputStream>> open_stream(const OutputDevice& device) override;

    // Copies of every capture so far, in the order playback started.
    std::vector<Capture> captures() const;
    size_t open_streams() const;

    // Shared with the sinks; public so that the sinks can reach it.
    struct Record {
        mutable std::mutex mutex;
        Capture capture;
    };

private:
    Options options_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Record>> records_;
    std::shared_ptr<std::atomic<size_t>> open_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace orb::audio
