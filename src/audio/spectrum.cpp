#include "audio/spectrum.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orb::audio {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr size_t kHalf = kSpectrumSize / 2;  // 4096

// FFTW's planner (and plan destruction) must not run on two threads at once.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

// Four-term Blackman-Harris, computed once for the whole process.
const std::array<float, kSpectrumSize>& window_table() {
    static const auto table = [] {
        std::array<float, kSpectrumSize> w{};
        for (size_t k = 0; k < kSpectrumSize; ++k) {
            float theta = 2.0f * kPi * float(k) / float(kSpectrumSize - 1);
            w[k] = 0.35875f - 0.48829f * std::cos(theta) + 0.14128f * std::cos(2.0f * theta) -
                   0.01168f * std::cos(3.0f * theta);
        }
        return w;
    }();
    return table;
}

}  // namespace

void SpectrumMailbox::publish(const SpectrumBins& bins) noexcept {
    size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kSlots) return;  // reader is behind: drop
    slots_[head % kSlots] = bins;
    head_.store(head + 1, std::memory_order_release);
}

void SpectrumMailbox::drain(const std::function<void(const SpectrumBins&)>& take) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    while (tail != head_.load(std::memory_order_acquire)) {
        SpectrumBins bins = slots_[tail % kSlots];
        tail_.store(++tail, std::memory_order_release);
        take(bins);
    }
}

SpectrumTap::SpectrumTap(uint32_t sample_rate, std::shared_ptr<SpectrumSink> sink) : sink_(std::move(sink)) {
    window_table();  // build it here, never on the audio thread

    // Band edges depend only on the rate: work them out once.
    const float n = float(sample_rate) / 2.0f;
    for (size_t i = 0; i < kSpectrumBands; ++i) {
        float t_lo = std::max((float(i) - 0.5f) / 63.0f, 0.0f);
        float t_hi = std::min((float(i) + 0.5f) / 63.0f, 1.0f);
        float f_lo = 20.0f * std::pow(1000.0f, t_lo);
        float f_hi = 20.0f * std::pow(1000.0f, t_hi);
        float b_lo = std::clamp(f_lo * 4096.0f / n, 1.0f, 4095.0f);
        float b_hi = std::clamp(f_hi * 4096.0f / n, 1.0f, 4095.0f);
        auto lo = uint32_t(std::floor(b_lo));
        auto hi = uint32_t(std::ceil(b_hi));
        Band band{};
        if (hi - lo >= 2) {
            band.take_max = true;
            band.lo = lo;
            band.hi = std::min<uint32_t>(hi, 4095);
        } else {
            float c = (b_lo + b_hi) / 2.0f;
            band.j = uint32_t(std::floor(c));
            band.f = c - float(band.j);
        }
        bands_[i] = band;
    }

    if (!sink_) return;
    in_ = fftwf_alloc_real(kSpectrumSize);
    out_ = fftwf_alloc_complex(kHalf + 1);
    std::lock_guard lock(planner_mutex());
    // A real-input transform gives the same X_k as a complex one with zero
    // imaginary parts, in half the work.
    plan_ = fftwf_plan_dft_r2c_1d(int(kSpectrumSize), in_, out_, FFTW_ESTIMATE);
}

SpectrumTap::~SpectrumTap() {
    if (plan_) {
        std::lock_guard lock(planner_mutex());
        fftwf_destroy_plan(plan_);
    }
    fftwf_free(in_);
    fftwf_free(out_);
}

SpectrumBins SpectrumTap::compute() noexcept {
    SpectrumBins bins{};
    if (!plan_) return bins;
    const auto& w = window_table();

    // Oldest sample first, windowed, then without its mean.
    const size_t older = kSpectrumSize - write_;
    float sum = 0.0f;
    for (size_t k = 0; k < older; ++k) sum += in_[k] = ring_[write_ + k] * w[k];
    for (size_t k = older; k < kSpectrumSize; ++k) sum += in_[k] = ring_[k - older] * w[k];
    const float mean = sum / float(kSpectrumSize);
    for (size_t k = 0; k < kSpectrumSize; ++k) in_[k] -= mean;

    fftwf_execute(plan_);

    // The level of FFT bin k: -80 dB .. 0 dB onto 0 .. 1 (bin 0 is left out).
    auto power = [this](uint32_t k) {
        if (k == 0) return 0.0;
        const double re = out_[k][0], im = out_[k][1];
        return re * re + im * im;
    };
    auto level = [](double power) {
        float a = std::min(float(std::sqrt(power)) / 2048.0f, 1.0f);
        return a > 0.0001f ? std::clamp((80.0f + 20.0f * std::log10(a)) / 80.0f, 0.0f, 1.0f) : 0.0f;
    };

    // The level rises with the power, so a band's loudest bin gives its
    // value: one logarithm per band instead of one per bin.
    for (size_t i = 0; i < kSpectrumBands; ++i) {
        const Band& b = bands_[i];
        if (b.take_max) {
            double loudest = 0.0;
            for (uint32_t j = b.lo; j <= b.hi; ++j) loudest = std::max(loudest, power(j));
            bins[i] = level(loudest);
        } else {
            bins[i] = (1.0f - b.f) * level(power(b.j)) + b.f * level(power(std::min<uint32_t>(b.j, 4094) + 1));
        }
    }
    return bins;
}

void SpectrumTap::publish_spectrum() noexcept { sink_->publish(compute()); }

}  // namespace orb::audio
