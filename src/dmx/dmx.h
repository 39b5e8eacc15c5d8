// DMX output and the DMX recorder service.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "bridge/answer.h"
#include "bridge/events.h"
#include "dmx/dmx_requests.h"

namespace orb::dmx {

// The shared DMX state: the recording flag, the frame list and the output
// slot. Created once at start-up and never replaced; does its own locking.
class DmxRecorderState {
public:
    DmxRecorderState();
    ~DmxRecorderState();
    DmxRecorderState(const DmxRecorderState&) = delete;
    DmxRecorderState& operator=(const DmxRecorderState&) = delete;
};

// Command `send_dmx` (async).
boost::asio::awaitable<bridge::Answer> send_dmx(SendDmxRequest request, DmxRecorderState& state);

// Command `start_dmx_record` (async).
boost::asio::awaitable<bridge::Answer> start_dmx_record(StartDmxRecordRequest request, DmxRecorderState& state,
                                                        bridge::EventChannel& events);

// Command `stop_dmx_record` (async): the summary text.
boost::asio::awaitable<bridge::Answer> stop_dmx_record(DmxRecorderState& state);

}  // namespace orb::dmx
