// DMX output and the DMX recorder service.
//
// `send_dmx` keeps one open interface (the output slot) for as long as the
// same port is asked for and writes each universe to it. The recorder streams
// one 512-channel snapshot every 22 ms as "dmx_traffic_update" events, read
// from an interface when the source is a serial device and generated
// otherwise, so it can be tried without hardware.
#pragma once

#include <utility>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bridge/answer.h"
#include "bridge/events.h"
#include "common/device_ids.h"
#include "dmx/dmx_requests.h"
#include "enttec/enttec.h"
#include "netdmx/netdmx.h"

namespace orb::dmx {

inline constexpr const char* kLogTarget = "orbelune_design::dmx";
using orb::kArtNetId;
using orb::kSacnId;
using orb::kSerialIdPrefix;
inline constexpr const char* kLoopSampleId = "dmx-loop-1";
inline constexpr const char* kTrafficEvent = "dmx_traffic_update";
inline constexpr const char* kAlreadyRecordingText = "Already recording.";
inline constexpr const char* kNotRecordingText = "Not recording.";

// One snapshot of a recording.
struct RecordedFrame {
    uint64_t elapsed_ms = 0;  // since the recording started
    enttec::DmxFrame levels{};
};

struct DmxOptions {
    // The recorder's period.
    std::chrono::nanoseconds tick = std::chrono::milliseconds(22);
    // How an interface is opened; tests wrap the real one to watch it.
    std::function<Result<enttec::EnttecDevice>(const std::string& path)> open_device = enttec::EnttecDevice::open;
};

// The DMX state the output and the recorder share: the output slot (serial
// interface or network), the recording flag and the frame list. Created once
// at start-up and never replaced; does its own locking.
// Its parts are shared with a running recording, which may outlive it by one
// tick.
class DmxState {
public:
    DmxState();
    explicit DmxState(DmxOptions options);
    ~DmxState();
    DmxState(const DmxState&) = delete;
    DmxState& operator=(const DmxState&) = delete;

    bool recording() const;

    // How this program names itself to sACN receivers; set once at start-up
    // (before the first network send), with a CID that stays the same
    // across runs.
    void set_network_identity(std::string source_name, netdmx::Cid cid);
    // A copy of the current (or last) recording's frames.
    std::vector<RecordedFrame> frames() const;

    struct Shared;
    Shared& shared() { return *shared_; }

private:
    std::shared_ptr<Shared> shared_;
};

// Command `send_dmx` (async): null, or the open or write error text.
boost::asio::awaitable<bridge::Answer> send_dmx(SendDmxRequest request, DmxState& state);

// Command `start_dmx_record` (async): null, or "Already recording.". The
// recording runs on the caller's executor until `stop_dmx_record`.
boost::asio::awaitable<bridge::Answer> start_dmx_record(StartDmxRecordRequest request, DmxState& state,
                                                        bridge::EventChannel& events);

// Command `stop_dmx_record` (async): the summary text, or "Not recording.".
// No snapshot of the stopped recording is stored or emitted once it returns.
boost::asio::awaitable<bridge::Answer> stop_dmx_record(DmxState& state);

}  // namespace orb::dmx
