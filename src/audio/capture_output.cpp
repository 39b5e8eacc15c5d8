/*
 * Stands in for a sound card: it pulls converted samples from a source once per period and stores
 * them for later inspection. A stream hands out sinks, and a sink's first append() registers a
 * record, then starts the thread that fills it. The backend and the sink share that record, so a
 * capture can still be read after its sink is gone. Each record has its own lock, apart from the
 * one on the backend's list.
 */
#include "audio/capture_output.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include "audio/format_converter.h"

namespace orb::audio {

namespace {

class CaptureSink : public OutputSink {
public:
    using Register = std::function<std::shared_ptr<CaptureOutput::Record>()>;

    CaptureSink(CaptureOutput::Options options, std::string device_id, Register add_record)
        : options_(std::move(options)), device_id_(std::move(device_id)), add_record_(std::move(add_record)) {}

    // Joins before marking the record closed, so a closed capture gains no more samples. A sink
    // that never got a source has neither thread nor record.
    ~CaptureSink() override {
        {
            // Set under the lock, or the pull thread could miss the wake-up between testing stop_
            // and going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (record_) {
            std::lock_guard lock(record_->mutex);
            record_->capture.closed = true;
            record_->capture.ended = CaptureOutput::Clock::now();
        }
    }

    Result<void> append(std::shared_ptr<SampleSource> source) override {
        if (record_) return fail("the sink already plays a source");
        unsigned rate = options_.rate ? options_.rate : source->sample_rate();
        // Whole frames per period, rounded down: 44100 Hz and 5 ms give 220. At least one, so that
        // a block is never empty.
        size_t frames = std::max<size_t>(size_t(rate) * options_.period.count() / 1000, 1);
        auto converter = FormatConverter::make(std::move(source), options_.channels, rate, frames);
        if (!converter) return fail(converter.error());
        // Registered only once the converter exists, so a failed append leaves no record; set
        // before the thread starts, because pull() uses it.
        record_ = add_record_();
        {
            std::lock_guard lock(record_->mutex);
            record_->capture.device_id = device_id_;
            record_->capture.channels = options_.channels;
            record_->capture.rate = rate;
            record_->capture.appended = CaptureOutput::Clock::now();
        }
        thread_ = std::thread([this, frames, c = std::move(converter).value()]() mutable { pull(*c, frames); });
        return {};
    }

    size_t queued() const override { return record_ && !finished_.load() ? 1 : 0; }

private:
    // Pulls one period's frames per period, like a sound card would.
    void pull(FormatConverter& converter, size_t frames) {
        std::vector<int16_t> block(frames * options_.channels);
        auto next = CaptureOutput::Clock::now();
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // Unlocked while filling, so the destructor can set stop_ without waiting for the
            // converter.
            lock.unlock();
            bool delivered = converter.fill(block.data(), frames);
            if (delivered) {
                std::lock_guard rec(record_->mutex);
                record_->capture.samples.insert(record_->capture.samples.end(), block.begin(), block.end());
            } else if (!finished_.exchange(true)) {
                std::lock_guard rec(record_->mutex);
                record_->capture.source_finished = true;
            }
            // Counted from the previous deadline, not from now, so a late pull is caught up and
            // the pace does not drift.
            next += options_.period;
            lock.lock();
            wake_.wait_until(lock, next, [this] { return stop_; });
        }
    }

    CaptureOutput::Options options_;
    std::string device_id_;
    Register add_record_;
    std::shared_ptr<CaptureOutput::Record> record_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> finished_{false};
};

class CaptureStream : public OutputStream {
public:
    CaptureStream(CaptureOutput::Options options, std::string device_id, CaptureSink::Register add_record,
                  std::shared_ptr<std::atomic<size_t>> open)
        : options_(std::move(options)), device_id_(std::move(device_id)), add_record_(std::move(add_record)),
          open_(std::move(open)) {
        ++*open_;
    }
    ~CaptureStream() override { --*open_; }

    Result<std::unique_ptr<OutputSink>> create_sink() override {
        return std::unique_ptr<OutputSink>(new CaptureSink(options_, device_id_, add_record_));
    }

private:
    CaptureOutput::Options options_;
    std::string device_id_;
    CaptureSink::Register add_record_;
    // Shared with the backend, so a stream can still count itself out after the backend is gone.
    std::shared_ptr<std::atomic<size_t>> open_;
};

}  // namespace

std::optional<OutputDevice> CaptureOutput::find_output(std::string_view device_id) {
    for (size_t i = 0; i < options_.device_ids.size(); ++i) {
        if (options_.device_ids[i] != device_id) continue;
        OutputDevice d;
        d.id = options_.device_ids[i];
        d.name = "Capture " + d.id;
        d.host_index = unsigned(i);
        d.channels = options_.channels;
        d.preferred_rate = options_.rate;
        return d;
    }
    return std::nullopt;
}

Result<std::unique_ptr<OutputStream>> CaptureOutput::open_stream(const OutputDevice& device) {
    // Holds a plain pointer to this backend, which must therefore outlive every append() on its
    // sinks.
    auto add_record = [this] {
        auto record = std::make_shared<Record>();
        std::lock_guard lock(mutex_);
        records_.push_back(record);
        return record;
    };
    return std::unique_ptr<OutputStream>(new CaptureStream(options_, device.id, add_record, open_));
}

std::vector<CaptureOutput::Capture> CaptureOutput::captures() const {
    // Copies the pointers first, so that copying long sample buffers does not hold up a sink that
    // is registering.
    std::vector<std::shared_ptr<Record>> records;
    {
        std::lock_guard lock(mutex_);
        records = records_;
    }
    std::vector<Capture> out;
    for (const auto& r : records) {
        std::lock_guard lock(r->mutex);
        out.push_back(r->capture);
    }
    return out;
}

size_t CaptureOutput::open_streams() const { return open_->load(); }

}  // namespace orb::audio
