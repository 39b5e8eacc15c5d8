/*
 * Plays one sample source through its own PulseAudio playback stream on a named sink.
 * make_pulse_stream() and create_sink() only pass on the connection, sink name, device and
 * counters; append() builds the converter, connects the stream and waits until it is ready. From
 * then on the mainloop's thread pulls samples through on_write() until the converter reports its
 * end. The atomics finished_ and failed_ carry the outcome to queued() and to the destructor,
 * which drains or cuts the sound.
 */
#include "audio/pulse_output.h"

#include <algorithm>
#include <atomic>

#include "audio/format_converter.h"

namespace orb::audio {

namespace {


constexpr const char* kStreamName = "Orbelune Design";
// What the server keeps buffered for a session, and how much it asks for at
// a time: small, so that a start, a stop and a live setting are heard within
// a few milliseconds; the samples come from memory, so refilling never waits.
constexpr unsigned kBufferMs = 40;
constexpr unsigned kRequestMs = 5;
constexpr std::chrono::milliseconds kOpenTime{1500};

// Holds the mainloop's lock for a scope, as libpulse requires for stream and context calls made
// off the loop's thread. Callbacks already run under this lock on that thread and must not take
// it. Only the raw loop pointer is kept, so the server has to outlive the guard.
class PulseLock {
public:
    explicit PulseLock(SoundServer& s) : loop_(s.mainloop()) { pa_threaded_mainloop_lock(loop_); }
    ~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

class PulseSink : public OutputSink {
public:
    PulseSink(std::shared_ptr<SoundServer> server, std::string sink, OutputDevice device,
              std::shared_ptr<OutputCounters> counters)
        : server_(std::move(server)), sink_(std::move(sink)), device_(std::move(device)),
          counters_(std::move(counters)) {}

    ~PulseSink() override {
        if (!stream_) return;
        PulseLock lock(*server_);
        // A source that ended by itself is let out of the server's buffer;
        // anything else stops at once.
        if (finished_.load() && !failed_.load()) {
            // The lock is held, so on_drained() cannot run between this reset and the wait.
            drained_ = false;
            pa_operation* op = pa_stream_drain(stream_, &PulseSink::on_drained, this);
            if (op) {
                // Four buffers and 100 ms: 260 ms for the default 40 ms buffer. When that runs out
                // the operation is cancelled, so that on_drained() is not called on a destroyed
                // sink.
                const auto patience = std::chrono::milliseconds(buffer_ms() * 4 + 100);
                if (!server_->wait_locked(patience, [this] { return drained_ || failed_.load(); }))
                    pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        }
        close_locked();
    }

    Result<void> append(std::shared_ptr<SampleSource> source) override {
        if (stream_) return fail("the sink already plays a source");
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16LE;
        // The smaller of the source's and the device's channel counts, with 0 taken as 1: a mono
        // file opens a mono stream, while six channels on a stereo device are converted to two.
        spec.channels = uint8_t(std::clamp<unsigned>(std::min<unsigned>(std::max<unsigned>(source->channels(), 1),
                                                                         std::max(device_.channels, 1u)),
                                                     1, PA_CHANNELS_MAX));
        // The file's own rate: the server converts it. A rate the server
        // cannot take is resampled here to the sink's own.
        spec.rate = source->sample_rate();
        if (!pa_sample_spec_valid(&spec) && device_.preferred_rate) spec.rate = device_.preferred_rate;
        if (!pa_sample_spec_valid(&spec)) return fail("the sound server cannot take this format");
        channels_ = spec.channels;

        // The converter's block and the server's request size are the same: 220 frames at 44100
        // Hz. The floor of 1 covers rates below 200 Hz, where the division gives 0.
        const size_t request_frames = std::max<size_t>(size_t(spec.rate) * kRequestMs / 1000, 1);
        // Has to be in place before the stream connects, because on_write() uses converter_
        // without checking it. The source is moved away here, so its rate and channels are read
        // above.
        auto converter = FormatConverter::make(std::move(source), spec.channels, spec.rate, request_frames);
        if (!converter) return fail(converter.error());
        converter_ = std::move(converter).value();

        PulseLock lock(*server_);
        pa_context* context = server_->context();
        if (!server_->alive()) return fail("the sound server is gone");
        stream_ = pa_stream_new(context, kStreamName, &spec, nullptr);
        if (!stream_) return fail(pa_strerror(pa_context_errno(context)));
        // Set before connecting, so that no state change or first request is missed. Each callback
        // holds a bare pointer to this sink, which is why close_locked() clears them.
        pa_stream_set_state_callback(stream_, &PulseSink::on_state, this);
        pa_stream_set_write_callback(stream_, &PulseSink::on_write, this);
        pa_stream_set_underflow_callback(stream_, &PulseSink::on_underflow, this);

        const uint32_t frame_bytes = uint32_t(pa_frame_size(&spec));
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // Rounds to whole frames before turning them into bytes: 44100 Hz, 40 ms and two channels
        // give 1764 frames, 7056 bytes.
        attr.tlength = uint32_t(spec.rate * buffer_ms() / 1000) * frame_bytes;
        attr.prebuf = uint32_t(-1);  // as much as tlength: we fill it at once
        attr.minreq = uint32_t(request_frames) * frame_bytes;
        attr.fragsize = uint32_t(-1);
        // ADJUST_LATENCY makes tlength the target for the whole latency, the sink's part included.
        // The two timing flags keep the figures that latency_secs() reads up to date between
        // server replies.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(stream_, sink_.c_str(), &attr, flags, nullptr, nullptr) < 0) {
            std::string error = pa_strerror(pa_context_errno(context));
            close_locked();
            return fail(error);
        }
        auto settled = [this] {
            auto s = pa_stream_get_state(stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        };
        if (!server_->wait_locked(kOpenTime, settled) || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            // The reason is read before closing, since settled() needs stream_ and disconnecting
            // may change the context's error.
            std::string error = settled() ? pa_strerror(pa_context_errno(context)) : "the sound server did not answer";
            close_locked();
            return fail(error);
        }
        return {};
    }

    // Sources still playing. A stream the server dropped counts as finished,
    // so its session ends instead of waiting forever.
    size_t queued() const override { return stream_ && !finished_.load() && !failed_.load() ? 1 : 0; }

    // The server's own figure: what is buffered on our side and its sink's latency.
    std::optional<double> latency_secs() const override {
        if (!stream_ || failed_.load()) return std::nullopt;
        PulseLock lock(*server_);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &usec, &negative) < 0) return std::nullopt;
        return negative ? 0.0 : double(usec) / 1e6;
    }

private:
    unsigned buffer_ms() const { return device_.buffer_ms ? device_.buffer_ms : kBufferMs; }

    // Needs the lock and a non-null stream_. The callbacks go first, so that disconnecting does
    // not reach on_state() and nothing calls into the sink afterwards.
    void close_locked() {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // The mainloop's thread, lock held: the audio thread of every stream.
    static void on_write(pa_stream* s, size_t bytes, void* user) {
        auto* self = static_cast<PulseSink*>(user);
        if (self->finished_.load(std::memory_order_relaxed)) return;
        const size_t frame_bytes = size_t(self->channels_) * sizeof(int16_t);
        // The server may lend a smaller block than asked, so this repeats: of 7056 stereo bytes, a
        // 4096-byte block takes 1024 frames and leaves 2960 for the next pass. A remainder shorter
        // than a frame is left unwritten.
        while (bytes >= frame_bytes) {
            void* data = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
            const size_t frames = std::min(size, bytes) / frame_bytes;
            if (frames == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            const bool more = self->converter_->fill(static_cast<int16_t*>(data), frames);
            if (pa_stream_write(s, data, frames * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= frames * frame_bytes;
            // The last block is handed over before finished_ is set, so a drain started on seeing
            // the flag includes it.
            if (!more) {
                self->finished_.store(true);
                return;
            }
        }
    }

    // The server played silence for want of samples. Once the source has
    // given its last sample the buffer runs dry as it should: not counted.
    static void on_underflow(pa_stream*, void* user) {
        auto* self = static_cast<PulseSink*>(user);
        if (!self->finished_.load(std::memory_order_relaxed))
            self->counters_->underruns.fetch_add(1, std::memory_order_relaxed);
    }

    static void on_state(pa_stream* s, void* user) {
        auto* self = static_cast<PulseSink*>(user);
        // Signals on good states too, because append() waits for READY as well as for failure.
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->failed_.store(true);
        pa_threaded_mainloop_signal(self->server_->mainloop(), 0);
    }

    static void on_drained(pa_stream*, int, void* user) {
        auto* self = static_cast<PulseSink*>(user);
        self->drained_ = true;
        pa_threaded_mainloop_signal(self->server_->mainloop(), 0);
    }

    std::shared_ptr<SoundServer> server_;
    std::string sink_;
    OutputDevice device_;
    std::shared_ptr<OutputCounters> counters_;
    pa_stream* stream_ = nullptr;
    std::unique_ptr<FormatConverter> converter_;
    unsigned channels_ = 0;
    // Atomic because queued() reads them without the lock. Neither goes back to false.
    std::atomic<bool> finished_{false}, failed_{false};
    bool drained_ = false;  // lock held
};

// Holds what a sink needs and opens nothing itself. Sinks get their own copies and shares, so they
// may outlive it.
class PulseStream : public OutputStream {
public:
    PulseStream(std::shared_ptr<SoundServer> server, std::string sink, OutputDevice device,
                std::shared_ptr<OutputCounters> counters)
        : server_(std::move(server)), sink_(std::move(sink)), device_(std::move(device)),
          counters_(std::move(counters)) {}

    Result<std::unique_ptr<OutputSink>> create_sink() override {
        // An early answer only: the server can still go away before append(), which asks again
        // under the lock.
        if (!server_->alive()) return fail("the sound server is gone");
        return std::unique_ptr<OutputSink>(new PulseSink(server_, sink_, device_, counters_));
    }

private:
    std::shared_ptr<SoundServer> server_;
    std::string sink_;
    OutputDevice device_;
    std::shared_ptr<OutputCounters> counters_;
};

}  // namespace

std::unique_ptr<OutputStream> make_pulse_stream(std::shared_ptr<SoundServer> server, std::string sink,
                                                OutputDevice device, std::shared_ptr<OutputCounters> counters) {
    return std::make_unique<PulseStream>(std::move(server), std::move(sink), std::move(device), std::move(counters));
}

}  // namespace orb::audio
