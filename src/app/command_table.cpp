/*
 * Ties each command name to an argument decoder and a handler. The dispatcher is given both, so a
 * handler sees only a typed request and the core objects it captured. Commands that may have to
 * wait are registered with add_async and hand back an awaitable; the others use add_sync. The
 * project file and OSC sending commands come from register_light_commands, on the same dispatcher.
 */
#include "app/command_table.h"

#include "app/light_commands.h"

#include "audio/audio.h"
#include "hardware/hardware.h"
#include "netdmx/netdmx.h"

namespace orb::app {

using bridge::Answer;
using bridge::ArgReader;

namespace {

// [{"name", "address", "broadcast" (null when none), "up", "multicast", "loopback"}], one entry per
// IPv4 address. The system asks the kernel over netlink: run it off the dispatcher thread.
boost::asio::awaitable<Answer> list_network_interfaces() {
    // Made an array at once, so a machine without any address answers [] and not null. The ordered
    // type keeps the keys as written here.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& i : netdmx::list_interfaces()) {
        // An empty broadcast text becomes JSON null through the default-constructed value; the
        // loopback entry is such a case.
        out.push_back({{"name", i.name},
                       {"address", i.address},
                       {"broadcast", i.broadcast.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(i.broadcast)},
                       {"up", i.up},
                       {"multicast", i.multicast},
                       {"loopback", i.loopback}});
    }
    co_return Answer::ok(std::move(out));
}

}  // namespace

void register_commands(bridge::Dispatcher& d, CoreContext& context) {
    // The lambdas below capture the objects behind the context, not the context itself. Those
    // objects must outlive every call the dispatcher can still make.
    bridge::EventChannel& events = context.events;
    dmx::DmxState& dmx_state = context.dmx;
    audio::AudioEngine& audio_engine = context.audio;

    d.add_async("get_available_hardware", decode_no_args, [](NoArgs) { return hardware::get_available_hardware(); });
    d.add_async("list_network_interfaces", decode_no_args, [](NoArgs) { return list_network_interfaces(); });
    // The lambda is no coroutine itself, it only returns the awaitable that send_dmx makes. A
    // coroutine lambda would read its captures through the closure, which would then have to live
    // until it finished.
    d.add_async("send_dmx", decode_send_dmx,
                [&dmx_state](dmx::SendDmxRequest r) { return dmx::send_dmx(std::move(r), dmx_state); });
    d.add_async("start_dmx_record", decode_start_dmx_record, [&dmx_state, &events](dmx::StartDmxRecordRequest r) {
        return dmx::start_dmx_record(std::move(r), dmx_state, events);
    });
    d.add_async("stop_dmx_record", decode_no_args, [&dmx_state](NoArgs) { return dmx::stop_dmx_record(dmx_state); });
    d.add_async("analyze_audio_file", decode_analyze_audio, [&audio_engine, &events](audio::AnalyzeAudioRequest r) {
        return audio::analyze_audio_file(audio_engine, std::move(r), events);
    });
    d.add_sync("play_audio", decode_play_audio, [&audio_engine, &events](audio::PlayAudioRequest r) {
        return audio::play_audio(audio_engine, std::move(r), events);
    });
    d.add_sync("stop_all_audio", decode_stop_all_audio,
               [&audio_engine](audio::StopAllAudioRequest r) { return audio::stop_all_audio(audio_engine, r); });
    d.add_sync("update_audio_settings", decode_update_audio_settings,
               [&audio_engine](audio::UpdateAudioSettingsRequest r) {
                   return audio::update_audio_settings(audio_engine, r);
               });
    d.add_sync("get_audio_status", decode_audio_status,
               [&audio_engine](audio::AudioStatusRequest r) { return audio::get_audio_status(audio_engine, r); });
    // Must share no name with the commands here; the table test lists the names of both together.
    register_light_commands(d, context.osc);
    TriggerInputs& triggers = context.triggers;
    d.add_sync("start_osc_input", decode_start_osc_input,
               [&triggers](StartOscInputRequest r) { return triggers.start_osc_input(r); });
    d.add_sync("stop_osc_input", decode_no_args, [&triggers](NoArgs) { return triggers.stop_osc_input(); });
    d.add_async("open_midi_input", decode_open_midi_input,
                [&triggers](OpenMidiInputRequest r) { return triggers.open_midi_input(std::move(r)); });
    d.add_sync("close_midi_input", decode_no_args, [&triggers](NoArgs) { return triggers.close_midi_input(); });
    d.add_sync("get_trigger_input_status", decode_no_args, [&triggers](NoArgs) { return triggers.status(); });
}

}  // namespace orb::app
