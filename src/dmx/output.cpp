// `send_dmx`: one universe to the lighting output chosen in the patch.
#include <algorithm>

#include "dmx/dmx.h"
#include "dmx/dmx_state.h"
#include "logging/logger.h"

namespace orb::dmx {

boost::asio::awaitable<bridge::Answer> send_dmx(SendDmxRequest request, DmxRecorderState& state) {
    // Ids that name no serial port (the sample devices) take frames and drop
    // them, so a show plays without hardware.
    const std::optional<std::string> port_path = serial_port_path(request.source_id);
    if (!port_path) co_return bridge::Answer::ok();
    const std::string& path = *port_path;

    ORB_LOG_TRACE(kLogTarget, "send_dmx called with " + std::to_string(request.data.size()) + " bytes for " + path);

    // Keep the slot alive with our own reference: the state may go away at
    // shutdown while a call is still waiting here.
    std::shared_ptr<OutputSlot> slot = state.shared().output;
    const auto& open_device = state.shared().options.open_device;

    // The open (if any) and the write of one call finish before the next call
    // looks at the slot. The write blocks this runtime thread for as long as
    // the serial port takes (518 bytes; each wait bounded by 10 ms).
    AsyncMutex::Guard guard = co_await slot->lock.lock();

    if (!slot->device || slot->path != path) {
        enttec::OpenResult opened = open_device(path);
        if (!opened.device) co_return bridge::Answer::fail(opened.error);  // the slot keeps what it held
        slot->device = std::move(opened.device);  // drops, and so closes, the previous device
        slot->path = path;
    }

    enttec::DmxFrame frame{};
    std::copy_n(request.data.begin(), std::min(request.data.size(), frame.size()), frame.begin());

    auto error = slot->device->send_dmx(frame);
    co_return error ? bridge::Answer::fail(*error) : bridge::Answer::ok();
}

}  // namespace orb::dmx
