// The commands and facilities that need nothing but the bridge, the OSC
// sender and the file system. The thin executable answers them in call mode
// without starting the engine; the engine registers the same ones, so both
// answer alike.
#pragma once

#include "bridge/dispatcher.h"
#include "osc_sender/osc_sender.h"

namespace orb::app {

// send_osc_message, cancel_osc_messages, load_project_file, save_project_file.
void register_light_commands(bridge::Dispatcher& dispatcher, osc::OscSender& osc);
// shell:host_name, shell:version.
void register_light_facilities(bridge::Dispatcher& dispatcher);

}  // namespace orb::app
