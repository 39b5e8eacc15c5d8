// The DMX recorder service: start, stop, and the task that streams snapshots.
#include <optional>
#include <utility>  // before asio, for g++ 12 coroutines

#include <algorithm>
#include <ctime>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "dmx/dmx.h"
#include "dmx/dmx_state.h"
#include "dmx/samples.h"
#include "logging/logger.h"

namespace orb::dmx {

namespace {

// Nobody reads the summary; no file is written, whatever it says.
constexpr const char* kSummaryStart = "Recorded ";
constexpr const char* kSummaryMiddle = " frames at 44Hz. Saved to ";
constexpr const char* kSummaryFilePrefix = "mock_recording_";
constexpr const char* kSummaryFileSuffix = ".dmxseq";

using Clock = std::chrono::steady_clock;

struct RecordingTask {
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<Recording> recording;
    std::string source_id;
    uint32_t universe = 0;
    std::chrono::nanoseconds tick;
    std::function<Result<enttec::EnttecDevice>(const std::string&)> open_device;
    bridge::EventChannel* events = nullptr;
    // An Art-Net or sACN universe being listened to; null for other sources.
    std::shared_ptr<netdmx::NetworkInput> network;
};

// A network source's senders as they stand: the dialog shows when more than
// one feeds the universe and whose levels are in the merge.
nlohmann::ordered_json senders_json(const netdmx::InputStatus& status) {
    nlohmann::ordered_json senders = nlohmann::ordered_json::array();
    for (const auto& s : status.senders)
        senders.push_back({{"address", s.address}, {"name", s.name}, {"priority", s.priority}, {"merged", s.merged}});
    return senders;
}

std::string traffic_payload(const RecordingTask& task, const enttec::DmxFrame& snapshot, uint64_t count) {
    nlohmann::ordered_json payload;
    payload["source_id"] = task.source_id;
    payload["universe"] = task.universe;
    payload["data"] = snapshot;
    payload["packet_count"] = count;
    if (task.network) {
        auto status = task.network->status();
        payload["senders"] = senders_json(status);
        // Listening works only in part (multicast could not be joined): the
        // dialog says so for as long as the recording runs.
        if (!status.warning.empty()) payload["warning"] = status.warning;
    }
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

boost::asio::awaitable<void> run_recording(RecordingTask task) {
    const Clock::time_point started = Clock::now();
    enttec::DmxFrame snapshot{};
    uint64_t count = 0;

    // A serial source that cannot be opened (missing, or held by the DMX
    // output) is no error: the recording runs on the sine sample instead.
    std::optional<enttec::EnttecDevice> device;
    if (auto path = serial_port_path(task.source_id))
        if (auto opened = task.open_device(*path)) device = std::move(opened).value();
    const bool loop_sample = !device && task.source_id == kLoopSampleId;
    std::mt19937 random(std::random_device{}());
    // The sine sample's clock starts at its first frame, which is thus at the
    // middle level whatever opening the source took.
    std::optional<Clock::time_point> sine_origin;

    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    Clock::time_point deadline = Clock::now();  // the first tick is immediate
    try {
        for (;;) {
            if (task.recording->stopped.load()) break;
            timer.expires_at(deadline);
            co_await timer.async_wait(boost::asio::use_awaitable);
            // The next deadline counts from this one, not from now: ticks
            // missed while a round ran long are delivered at once, so over
            // time there is still one round per tick.
            deadline += task.tick;
            ++count;

            if (task.network) {
                // The merged levels of every sender, as they stand at this tick.
                snapshot = task.network->levels();
            } else if (device) {
                // Blocks this runtime thread for one 10 ms time-out when the
                // interface sends nothing; a short packet updates only the
                // channels it carries.
                if (auto packet = device->read_dmx())
                    std::copy_n(packet->begin(), std::min(packet->size(), snapshot.size()), snapshot.begin());
            } else if (loop_sample) {
                apply_loop_sample(snapshot, count);
            } else {
                const Clock::time_point now = Clock::now();
                if (!sine_origin) sine_origin = now;
                const std::chrono::duration<float> t = now - *sine_origin;
                apply_sine_sample(snapshot, t.count(), random);
            }

            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            std::string payload = traffic_payload(task, snapshot, count);

            // Checked under the list's lock, which stop_dmx_record also
            // takes: once the stop has returned, this recording neither
            // stores nor emits another snapshot, so a recording started right
            // after it never sees a stale one.
            std::lock_guard lock(task.recorder->mutex);
            if (task.recording->stopped.load()) break;
            task.recorder->frames.push_back({static_cast<uint64_t>(elapsed.count()), snapshot});
            task.events->emit_text(kTrafficEvent, std::move(payload));
        }
    } catch (...) {
        // The runtime is shutting down (the timer was cancelled).
    }
    // The device, if any, is closed here.
}

std::string summary_text(size_t frame_count) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return kSummaryStart + std::to_string(frame_count) + kSummaryMiddle + kSummaryFilePrefix +
           std::to_string(now.count()) + kSummaryFileSuffix;
}

}  // namespace

boost::asio::awaitable<bridge::Answer> start_dmx_record(StartDmxRecordRequest request, DmxState& state,
                                                        bridge::EventChannel& events) {
    DmxState::Shared& shared = state.shared();
    std::shared_ptr<netdmx::NetworkInput> network;
    if (auto protocol = network_protocol(request.source_id)) {
        // Listening is checked before anything starts: a port held by another
        // program or a missing interface is the answer, not a silent take.
        if (shared.recorder->recording.load()) co_return bridge::Answer::fail(kAlreadyRecordingText);
        netdmx::InputSource source;
        source.protocol = *protocol;
        source.universe = request.universe;
        if (request.network) source.interface_name = request.network->interface_name;
        auto opened = netdmx::NetworkInput::open(source);
        if (!opened) co_return bridge::Answer::fail(opened.error());
        network = std::move(opened.value());
        if (auto warning = network->status().warning; !warning.empty()) ORB_LOG_WARN(kLogTarget, warning);
    }
    auto recording = std::make_shared<Recording>();
    std::deque<RecordedFrame> last_recording;  // freed after the lock is let go
    {
        std::lock_guard lock(shared.recorder->mutex);
        if (shared.recorder->recording.load()) co_return bridge::Answer::fail(kAlreadyRecordingText);
        shared.recorder->recording.store(true);
        last_recording.swap(shared.recorder->frames);
        shared.recorder->current = recording;
    }

    RecordingTask task{shared.recorder,          recording, std::move(request.source_id), request.universe,
                       shared.options.tick,      shared.options.open_device, &events, std::move(network)};
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, run_recording(std::move(task)),
                          boost::asio::detached);
    co_return bridge::Answer::ok();
}

boost::asio::awaitable<bridge::Answer> stop_dmx_record(DmxState& state) {
    Recorder& recorder = *state.shared().recorder;
    size_t frame_count = 0;
    {
        std::lock_guard lock(recorder.mutex);
        if (!recorder.recording.load()) co_return bridge::Answer::fail(kNotRecordingText);
        recorder.recording.store(false);
        if (recorder.current) recorder.current->stopped.store(true);
        recorder.current.reset();
        frame_count = recorder.frames.size();
    }
    co_return bridge::Answer::ok(summary_text(frame_count));
}

}  // namespace orb::dmx
