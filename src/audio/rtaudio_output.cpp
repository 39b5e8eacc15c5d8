// The audio host's output: RtAudio with the PulseAudio API when a server
// answers, ALSA otherwise. The sound server converts rates itself; we
// resample only for a rate the device does not list.
#include <algorithm>
#include <atomic>
#include <mutex>

#include <rtaudio/RtAudio.h>

#include "audio/format_converter.h"
#include "audio/output.h"

namespace orb::audio {

namespace {

constexpr const char* kOutputIdPrefix = "audio-out-";
constexpr const char* kStreamName = "Orbelune Design";
// Frames per callback and callbacks buffered: about 40 ms at 48 kHz, small
// enough that live settings are heard quickly, large enough to ride out a
// busy machine.
constexpr unsigned kBufferFrames = 256;
constexpr unsigned kNumberOfBuffers = 8;

std::string rtaudio_text(const std::exception& e) {
    if (auto* rt = dynamic_cast<const RtAudioError*>(&e)) return rt->getMessage();
    return e.what();
}

// The host's output-capable devices in enumeration order, numbered from 0.
std::vector<OutputDevice> enumerate_outputs(RtAudio& rt) {
    std::vector<OutputDevice> out;
    unsigned count = rt.getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
        if (!info.probed || info.outputChannels == 0) continue;
        OutputDevice d;
        d.id = kOutputIdPrefix + std::to_string(out.size());
        d.name = info.name;
        d.host_api = int(rt.getCurrentApi());
        d.host_index = i;
        d.channels = info.outputChannels;
        d.preferred_rate = info.preferredSampleRate;
        d.rates = info.sampleRates;
        out.push_back(std::move(d));
    }
    return out;
}

// PulseAudio when a server answers (it lists at least one device), else ALSA.
std::unique_ptr<RtAudio> open_host() {
    auto pulse = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE);
    pulse->showWarnings(false);
    if (pulse->getCurrentApi() == RtAudio::LINUX_PULSE && pulse->getDeviceCount() > 0) return pulse;
    auto alsa = std::make_unique<RtAudio>(RtAudio::LINUX_ALSA);
    alsa->showWarnings(false);
    return alsa;
}

class RtAudioSink : public OutputSink {
public:
    RtAudioSink(RtAudio& rt, OutputDevice device) : rt_(rt), device_(std::move(device)) {}

    ~RtAudioSink() override {
        try {
            if (rt_.isStreamRunning()) {
                // A source that ended by itself is let out of the device's
                // buffer; anything else stops at once.
                if (finished_.load()) rt_.stopStream();
                else rt_.abortStream();
            }
            if (rt_.isStreamOpen()) rt_.closeStream();
        } catch (...) {
        }
    }

    std::optional<std::string> append(std::shared_ptr<SampleSource> source) override {
        if (rt_.isStreamOpen()) return std::string("the sink already plays a source");
        unsigned channels = std::min<unsigned>(std::max<unsigned>(source->channels(), 1), device_.channels);
        unsigned rate = source->sample_rate();
        bool rate_ok = std::find(device_.rates.begin(), device_.rates.end(), rate) != device_.rates.end();
        if (!rate_ok) rate = device_.preferred_rate ? device_.preferred_rate : 48000;

        RtAudio::StreamParameters params;
        params.deviceId = device_.host_index;
        params.nChannels = channels;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_MINIMIZE_LATENCY;
        options.numberOfBuffers = kNumberOfBuffers;
        options.streamName = kStreamName;
        unsigned frames = kBufferFrames;
        try {
            rt_.openStream(&params, nullptr, RTAUDIO_SINT16, rate, &frames, &RtAudioSink::callback, this, &options);
        } catch (const std::exception& e) {
            return rtaudio_text(e);
        }
        // The device may want other block sizes than asked; leave room.
        auto converter = FormatConverter::make(std::move(source), channels, rate, std::max(frames, kBufferFrames) * 2);
        if (auto* error = std::get_if<std::string>(&converter)) {
            rt_.closeStream();
            return *error;
        }
        converter_ = std::move(std::get<0>(converter));
        try {
            rt_.startStream();
        } catch (const std::exception& e) {
            rt_.closeStream();
            return rtaudio_text(e);
        }
        return std::nullopt;
    }

    size_t queued() const override { return rt_.isStreamOpen() && !finished_.load() ? 1 : 0; }

private:
    static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* self) {
        auto* sink = static_cast<RtAudioSink*>(self);
        if (!sink->converter_->fill(static_cast<int16_t*>(out), frames)) sink->finished_.store(true);
        return 0;
    }

    RtAudio& rt_;
    OutputDevice device_;
    std::unique_ptr<FormatConverter> converter_;
    std::atomic<bool> finished_{false};
};

class RtAudioStream : public OutputStream {
public:
    RtAudioStream(std::unique_ptr<RtAudio> rt, OutputDevice device) : rt_(std::move(rt)), device_(std::move(device)) {}
    Outcome<std::unique_ptr<OutputSink>> create_sink() override {
        return std::unique_ptr<OutputSink>(new RtAudioSink(*rt_, device_));
    }

private:
    std::unique_ptr<RtAudio> rt_;
    OutputDevice device_;
};

class RtAudioBackend : public OutputBackend {
public:
    std::optional<OutputDevice> find_output(std::string_view device_id) override {
        try {
            auto rt = open_host();
            for (auto& d : enumerate_outputs(*rt))
                if (d.id == device_id) return d;
        } catch (...) {
        }
        return std::nullopt;
    }

    Outcome<std::unique_ptr<OutputStream>> open_stream(const OutputDevice& device) override {
        try {
            auto rt = std::make_unique<RtAudio>(RtAudio::Api(device.host_api));
            rt->showWarnings(false);
            // Device numbers are the host's list at this moment: make sure
            // the number still names the device that was found.
            rt->getDeviceCount();
            RtAudio::DeviceInfo info = rt->getDeviceInfo(device.host_index);
            if (info.name != device.name || info.outputChannels == 0)
                return std::string("the device list changed while opening ") + device.name;
            return std::unique_ptr<OutputStream>(new RtAudioStream(std::move(rt), device));
        } catch (const std::exception& e) {
            return rtaudio_text(e);
        }
    }
};

std::mutex& backend_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<OutputBackend>& backend_slot() {
    static auto* slot = new std::shared_ptr<OutputBackend>;
    return *slot;
}

}  // namespace

std::shared_ptr<OutputBackend> make_host_output_backend() { return std::make_shared<RtAudioBackend>(); }

std::shared_ptr<OutputBackend> output_backend() {
    std::lock_guard lock(backend_mutex());
    if (!backend_slot()) backend_slot() = make_host_output_backend();
    return backend_slot();
}

void set_output_backend(std::shared_ptr<OutputBackend> backend) {
    std::lock_guard lock(backend_mutex());
    backend_slot() = std::move(backend);
}

}  // namespace orb::audio
