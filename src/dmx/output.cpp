// `send_dmx`: one universe to the lighting output chosen in the patch.
#include <algorithm>

#include "bridge/result_answer.h"
#include "dmx/dmx.h"
#include "dmx/dmx_state.h"
#include "logging/logger.h"

namespace orb::dmx {

namespace {

constexpr const char* kInterfaceLostText = "The DMX interface stopped taking frames; it is opened again with the next frame: ";
constexpr const char* kInterfaceBackText = "The DMX interface is back: ";

netdmx::OutputTarget network_target(netdmx::Protocol protocol, const SendDmxRequest& request) {
    netdmx::OutputTarget target;
    target.protocol = protocol;
    target.universe = request.universe;
    if (request.network) {
        target.interface_name = request.network->interface_name;
        target.destination = request.network->destination;
        // The decoder refused anything beyond 200; the output refuses it too.
        if (request.network->priority)
            target.priority = uint8_t(std::min<uint32_t>(*request.network->priority, UINT8_MAX));
    }
    return target;
}

}  // namespace

boost::asio::awaitable<bridge::Answer> send_dmx(SendDmxRequest request, DmxState& state) {
    if (auto protocol = network_protocol(request.source_id)) {
        std::shared_ptr<OutputSlot> slot = state.shared().output;
        AsyncMutex::Guard guard = co_await slot->lock.lock();
        if (!slot->network) {
            auto identity = slot->network_identity;
            if (identity.cid == netdmx::Cid{}) identity.cid = netdmx::random_cid();
            slot->network = std::make_unique<netdmx::NetworkOutput>(identity);
        }
        netdmx::Levels levels{};
        std::copy_n(request.data.begin(), std::min(request.data.size(), levels.size()), levels.begin());
        // A plain UDP send: it never waits for the network.
        auto sent = slot->network->send(network_target(*protocol, request), levels);
        co_return sent ? bridge::Answer::ok() : bridge::Answer::fail(sent.error());
    }

    std::shared_ptr<OutputSlot> slot = state.shared().output;
    const std::optional<std::string> port_path = serial_port_path(request.source_id);

    // The open (if any) and the write of one call finish before the next call
    // looks at the slot. The write blocks this runtime thread for as long as
    // the serial port takes (518 bytes; each wait bounded by 10 ms). The slot
    // is held by our own reference: the state may go away at shutdown while
    // a call is still waiting here.
    AsyncMutex::Guard guard = co_await slot->lock.lock();
    // Another output took over from the network: its receivers are told the
    // stream ended rather than kept alive.
    if (slot->network) slot->network.reset();

    // Ids that name no serial port (the sample devices) take frames and drop
    // them, so a show plays without hardware.
    if (!port_path) co_return bridge::Answer::ok();
    const std::string& path = *port_path;
    ORB_LOG_TRACE(kLogTarget, "send_dmx called with " + std::to_string(request.data.size()) + " bytes for " + path);
    const auto& open_device = state.shared().options.open_device;

    if (!slot->device || slot->path != path) {
        auto opened = open_device(path);
        if (!opened) co_return bridge::Answer::fail(opened.error());  // the slot keeps what it held
        slot->device = std::move(opened).value();  // drops, and so closes, the previous device
        if (slot->path != path) slot->lost = false;
        slot->path = path;
    }

    enttec::DmxFrame frame{};
    std::copy_n(request.data.begin(), std::min(request.data.size(), frame.size()), frame.begin());

    auto sent = slot->device->send_dmx(frame);
    if (!sent) {
        // An unplugged interface fails every write on the port we hold, even
        // once it is plugged in again under the same path: close it, so the
        // next frame opens whatever the path names by then.
        if (!slot->lost) ORB_LOG_WARN(kLogTarget, kInterfaceLostText + path + " (" + sent.error() + ")");
        slot->device.reset();
        slot->lost = true;
    } else if (slot->lost) {
        ORB_LOG_INFO(kLogTarget, kInterfaceBackText + path);
        slot->lost = false;
    }
    co_return bridge::answer_of(std::move(sent));
}

}  // namespace orb::dmx
