/*
 * Builds the state the DMX commands share and hands out copies of its frame list under the
 * recorder's mutex, since a running recording appends to it.
 */
#include "dmx/dmx.h"

#include "dmx/dmx_state.h"

namespace orb::dmx {

DmxState::DmxState() : DmxState(DmxOptions{}) {}

DmxState::DmxState(DmxOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {}

DmxState::~DmxState() = default;

void DmxState::set_network_identity(std::string source_name, netdmx::Cid cid) {
    // Read when a network send finds no output yet; an existing output keeps its identity.
    shared_->output->network_identity.source_name = std::move(source_name);
    shared_->output->network_identity.cid = cid;
}

bool DmxState::recording() const { return shared_->recorder->recording.load(); }

std::vector<RecordedFrame> DmxState::frames() const {
    const Recorder& r = *shared_->recorder;
    std::lock_guard lock(r.mutex);
    return {r.frames.begin(), r.frames.end()};
}

}  // namespace orb::dmx
