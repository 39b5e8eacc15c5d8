// The core's command table: every command the UI can call, by name.
#pragma once

#include "app/command_args.h"
#include "audio/engine.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "dmx/dmx.h"
#include "app/trigger_inputs.h"

namespace orb::app {

// What the shell hands to commands besides their JSON arguments.
struct CoreContext {
    bridge::EventChannel& events;
    dmx::DmxState& dmx;
    audio::AudioEngine& audio;
    osc::OscSender& osc;
    TriggerInputs& triggers;
};

void register_commands(bridge::Dispatcher& dispatcher, CoreContext& context);

}  // namespace orb::app
