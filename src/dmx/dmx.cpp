#include "dmx/dmx.h"

namespace orb::dmx {

namespace {
bridge::Answer not_available(const char* name) {
    return bridge::Answer::fail(std::string("The command '") + name + "' is not available yet in this build.");
}
}  // namespace

DmxRecorderState::DmxRecorderState() = default;
DmxRecorderState::~DmxRecorderState() = default;

boost::asio::awaitable<bridge::Answer> send_dmx(SendDmxRequest, DmxRecorderState&) {
    co_return not_available("send_dmx");
}

boost::asio::awaitable<bridge::Answer> start_dmx_record(StartDmxRecordRequest, DmxRecorderState&,
                                                        bridge::EventChannel&) {
    co_return not_available("start_dmx_record");
}

boost::asio::awaitable<bridge::Answer> stop_dmx_record(DmxRecorderState&) { co_return not_available("stop_dmx_record"); }

}  // namespace orb::dmx
