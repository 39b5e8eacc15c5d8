// The audio host's output, on the device discovery numbered: straight to the
// sound server's sink when one answers (pulse_output.h), RtAudio on
// discovery's host otherwise (ALSA). The sound server converts rates itself;
// we resample only for a device that refuses the file's rate.
#include <algorithm>
#include <atomic>
#include <mutex>

#include <rtaudio/RtAudio.h>

#include "audio/format_converter.h"
#include "audio/output.h"
#include "audio/pulse_output.h"
#include "audio/audio_host.h"

namespace orb::audio {

namespace {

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

class RtAudioSink : public OutputSink {
public:
    RtAudioSink(RtAudio& rt, OutputDevice device, std::shared_ptr<OutputCounters> counters)
        : rt_(rt), device_(std::move(device)), counters_(std::move(counters)) {}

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

    Result<void> append(std::shared_ptr<SampleSource> source) override {
        if (rt_.isStreamOpen()) return fail("the sink already plays a source");
        unsigned channels = std::min<unsigned>(std::max<unsigned>(source->channels(), 1), device_.channels);
        // The file's own rate first: a sound server converts it. Only a
        // device that refuses it gets its own rate, resampled here.
        Result<void> opened = open(channels, source->sample_rate());
        if (!opened && device_.preferred_rate && device_.preferred_rate != source->sample_rate())
            opened = open(channels, device_.preferred_rate);
        if (!opened) return opened;
        const unsigned rate = rate_;
        // The device may want other block sizes than asked; leave room.
        auto converter = FormatConverter::make(std::move(source), channels, rate, std::max(frames_, kBufferFrames) * 2);
        if (!converter) {
            rt_.closeStream();
            return fail(converter.error());
        }
        converter_ = std::move(converter).value();
        try {
            rt_.startStream();
        } catch (const std::exception& e) {
            rt_.closeStream();
            return fail(rtaudio_text(e));
        }
        return {};
    }

    // Sources still playing. A stream that RtAudio stopped after an error
    // counts as finished, so its session ends instead of waiting forever.
    size_t queued() const override {
        return rt_.isStreamOpen() && rt_.isStreamRunning() && !finished_.load() ? 1 : 0;
    }

    std::optional<double> latency_secs() const override {
        try {
            if (!rt_.isStreamOpen() || !rate_) return std::nullopt;
            return double(rt_.getStreamLatency()) / double(rate_);
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    Result<void> open(unsigned channels, unsigned rate) {
        RtAudio::StreamParameters params;
        params.deviceId = device_.host_index;
        params.nChannels = channels;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_MINIMIZE_LATENCY;
        // The buffer setting, in device blocks: at least two.
        options.numberOfBuffers = device_.buffer_ms
                                      ? std::max(2u, unsigned(uint64_t(rate) * device_.buffer_ms / 1000 / kBufferFrames))
                                      : kNumberOfBuffers;
        options.streamName = kStreamName;
        frames_ = kBufferFrames;
        rate_ = rate;
        try {
            // RtAudio may hang when an opening races an enumeration elsewhere.
            std::lock_guard host_lock(audio_host_mutex());
            // Errors while playing go to the log and stop the stream, instead
            // of an exception on RtAudio's thread.
            rt_.openStream(&params, nullptr, RTAUDIO_SINT16, rate, &frames_, &RtAudioSink::callback, this, &options,
                           &log_rtaudio_error);
        } catch (const std::exception& e) {
            return fail(rtaudio_text(e));
        }
        if (!rt_.isStreamOpen()) return fail("the device refused the stream");
        return {};
    }

    static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus status, void* self) {
        auto* sink = static_cast<RtAudioSink*>(self);
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) && !sink->finished_.load(std::memory_order_relaxed))
            sink->counters_->underruns.fetch_add(1, std::memory_order_relaxed);
        if (!sink->converter_->fill(static_cast<int16_t*>(out), frames)) sink->finished_.store(true);
        return 0;
    }

    RtAudio& rt_;
    OutputDevice device_;
    std::shared_ptr<OutputCounters> counters_;
    std::unique_ptr<FormatConverter> converter_;
    std::atomic<bool> finished_{false};
    unsigned frames_ = 0, rate_ = 0;
};

class RtAudioStream : public OutputStream {
public:
    RtAudioStream(std::shared_ptr<RtAudio> rt, OutputDevice device, std::shared_ptr<OutputCounters> counters)
        : rt_(std::move(rt)), device_(std::move(device)), counters_(std::move(counters)) {}
    Result<std::unique_ptr<OutputSink>> create_sink() override {
        return std::unique_ptr<OutputSink>(new RtAudioSink(*rt_, device_, counters_));
    }

private:
    std::shared_ptr<RtAudio> rt_;
    OutputDevice device_;
    std::shared_ptr<OutputCounters> counters_;
};

// Where a found device plays: straight on the sound server's sink, or
// through the RtAudio host its number belongs to.
struct HostTarget {
    std::shared_ptr<SoundServer> server;
    std::string sink;
    std::shared_ptr<RtAudio> host;
};

class HostBackend : public OutputBackend {
public:
    // Discovery's own enumeration (kept while the sound server reports no
    // change), so that "audio-out-N" names the same device here as in the
    // device list the UI showed.
    std::optional<OutputDevice> find_output(std::string_view device_id) override {
        auto found = find_playback_target(device_id);
        if (!found) return std::nullopt;
        OutputDevice d;
        d.id = std::string(device_id);
        d.name = found->info.name;
        d.host_index = found->device_index;
        d.channels = found->info.outputChannels;
        d.preferred_rate = found->info.preferredSampleRate;
        d.rates = found->info.sampleRates;
        d.host = std::make_shared<HostTarget>(HostTarget{found->server, found->sink, found->host});
        return d;
    }

    Result<std::unique_ptr<OutputStream>> open_stream(const OutputDevice& device) override {
        auto target = std::static_pointer_cast<HostTarget>(device.host);
        if (!target) return fail("the device was not found on this host");
        if (target->server) return make_pulse_stream(target->server, target->sink, device, counters_);
        if (!target->host) return fail("the device was not found on this host");
        if (target->host->isStreamOpen()) return fail("the host already has a stream open");
        return std::unique_ptr<OutputStream>(new RtAudioStream(target->host, device, counters_));
    }

    uint64_t underruns() const override { return counters_->underruns.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<OutputCounters> counters_ = std::make_shared<OutputCounters>();
};

}  // namespace

std::shared_ptr<OutputBackend> make_host_output_backend() { return std::make_shared<HostBackend>(); }

}  // namespace orb::audio
