// The session spectrum: the last 8192 first-channel samples after the filter,
// as 64 levels on a logarithmic scale from 20 Hz to 20 kHz, once per 1024
// samples received.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <fftw3.h>

namespace orb::audio {

inline constexpr size_t kSpectrumSize = 8192;
inline constexpr size_t kSpectrumHop = 1024;
inline constexpr size_t kSpectrumBands = 64;
using SpectrumBins = std::array<float, kSpectrumBands>;

// Where finished spectra go. `publish` runs on the audio thread: it must not
// block or allocate.
class SpectrumSink {
public:
    virtual ~SpectrumSink() = default;
    virtual void publish(const SpectrumBins& bins) noexcept = 0;
};

// Hands spectra from the audio thread to one reader thread without locks.
// When the reader falls behind by more than the slots hold, newer spectra are
// dropped: the UI only draws the latest anyway.
class SpectrumMailbox : public SpectrumSink {
public:
    void publish(const SpectrumBins& bins) noexcept override;
    // Reader thread: calls `take` for each waiting spectrum, oldest first.
    void drain(const std::function<void(const SpectrumBins&)>& take);

private:
    static constexpr size_t kSlots = 16;
    std::array<SpectrumBins, kSlots> slots_{};
    std::atomic<size_t> head_{0};  // next slot to write (audio thread)
    std::atomic<size_t> tail_{0};  // next slot to read (reader)
};

class SpectrumTap {
public:
    // Plans the FFT (serialised across threads: the planner is not
    // thread-safe). `sink` may be null: then nothing is computed.
    SpectrumTap(uint32_t sample_rate, std::shared_ptr<SpectrumSink> sink);
    ~SpectrumTap();
    SpectrumTap(const SpectrumTap&) = delete;
    SpectrumTap& operator=(const SpectrumTap&) = delete;

    // Audio thread: one post-filter sample of the first channel, full scale 1.0.
    void push(float v) noexcept {
        ring_[write_] = v;
        write_ = (write_ + 1) % kSpectrumSize;
        if (++count_ == kSpectrumHop) {
            if (sink_) publish_spectrum();
            count_ = 0;
        }
    }

    // The 64 levels of the ring as it is now.
    SpectrumBins compute() noexcept;

private:
    void publish_spectrum() noexcept;

    // Per band: either the maximum over FFT bins [lo, hi], or an
    // interpolation between bin j and the next at fraction f.
    struct Band {
        bool take_max;
        uint32_t lo, hi;
        uint32_t j;
        float f;
    };

    std::array<float, kSpectrumSize> ring_{};
    size_t write_ = 0;
    size_t count_ = 0;
    std::shared_ptr<SpectrumSink> sink_;
    std::array<Band, kSpectrumBands> bands_{};
    float* in_ = nullptr;
    fftwf_complex* out_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

}  // namespace orb::audio
