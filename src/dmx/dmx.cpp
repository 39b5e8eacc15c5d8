#include "dmx/dmx.h"

#include "dmx/dmx_state.h"

namespace orb::dmx {

DmxRecorderState::DmxRecorderState() : DmxRecorderState(DmxOptions{}) {}

DmxRecorderState::DmxRecorderState(DmxOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {}

DmxRecorderState::~DmxRecorderState() = default;

void DmxRecorderState::set_network_identity(std::string source_name, netdmx::Cid cid) {
    shared_->output->network_identity.source_name = std::move(source_name);
    shared_->output->network_identity.cid = cid;
}

bool DmxRecorderState::recording() const { return shared_->recorder->recording.load(); }

std::vector<RecordedFrame> DmxRecorderState::frames() const {
    const Recorder& r = *shared_->recorder;
    std::lock_guard lock(r.mutex);
    return {r.frames.begin(), r.frames.end()};
}

}  // namespace orb::dmx
