// Inside the shared DMX state; only the module's own files include this.
#pragma once
#ifndef ORB_MODULE_DMX
#error "dmx/dmx_state.h is internal to the dmx module"
#endif

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dmx/async_mutex.h"
#include "dmx/dmx.h"
#include "enttec/enttec.h"

namespace orb::dmx {

// The port path of a "serial-" device id; nothing for every other id.
inline std::optional<std::string> serial_port_path(std::string_view device_id) {
    const std::string_view prefix = kSerialIdPrefix;
    if (device_id.size() < prefix.size() || device_id.substr(0, prefix.size()) != prefix) return std::nullopt;
    return std::string(device_id.substr(prefix.size()));
}

// The output connection: nothing, or the port path with the interface
// opened on exactly that path. Only send_dmx touches it, under `lock`.
struct OutputSlot {
    AsyncMutex lock;
    std::string path;
    std::optional<enttec::EnttecDevice> device;
    // A write to the interface at `path` failed and it was let go; the next
    // write that works reports it back in the log (once each way).
    bool lost = false;
    // The network output, made on the first network send; ended (its
    // streams terminated) when a serial interface takes over.
    std::unique_ptr<netdmx::NetworkOutput> network;
    netdmx::OutputOptions network_identity;
};

// The protocol of a network id ("artnet", "sacn"); nothing for every other id.
inline std::optional<netdmx::Protocol> network_protocol(std::string_view device_id) {
    return netdmx::protocol_from_name(device_id);
}

// One recording's own stop signal. The state's flag is reused by the next
// recording, so a task that only looked at the flag could miss a stop that
// is followed by a start within one tick and go on streaming.
struct Recording {
    std::atomic<bool> stopped{false};
};

// The recording flag, the frame list and the current recording. `mutex` is
// only ever held for a few list operations (and one event hand-off), never
// across a suspension, so it stands in for an asynchronous lock without
// holding up a runtime thread.
struct Recorder {
    mutable std::mutex mutex;
    std::atomic<bool> recording{false};
    std::deque<RecordedFrame> frames;
    std::shared_ptr<Recording> current;
};

struct DmxState::Shared {
    explicit Shared(DmxOptions o) : options(std::move(o)) {}
    const DmxOptions options;
    std::shared_ptr<OutputSlot> output = std::make_shared<OutputSlot>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace orb::dmx
