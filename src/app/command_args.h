// Argument decoders: one per argument record of the command table. Each
// throws bridge::ArgError naming the key when the JSON does not fit.
#pragma once

#include "audio/audio_settings.h"
#include "bridge/args.h"
#include "dmx/dmx_requests.h"
#include "osc_sender/osc_sender.h"
#include "project_files/project_requests.h"
#include "app/trigger_inputs.h"

namespace orb::app {

struct NoArgs {};
NoArgs decode_no_args(const bridge::ArgReader&);
project_files::LoadProjectRequest decode_load_project(const bridge::ArgReader& a);
project_files::SaveProjectRequest decode_save_project(const bridge::ArgReader& a);
dmx::SendDmxRequest decode_send_dmx(const bridge::ArgReader& a);
dmx::StartDmxRecordRequest decode_start_dmx_record(const bridge::ArgReader& a);
audio::AnalyzeAudioRequest decode_analyze_audio(const bridge::ArgReader& a);
audio::EqBand decode_eq_band(const bridge::ArgReader& a);
audio::EqConfig decode_eq_config(const bridge::ArgReader& a);
audio::GateConfig decode_gate_config(const bridge::ArgReader& a);
audio::LiveAudioConfig decode_live_settings(const bridge::ArgReader& a);
audio::PlayAudioRequest decode_play_audio(const bridge::ArgReader& a);
audio::UpdateAudioSettingsRequest decode_update_audio_settings(const bridge::ArgReader& a);
audio::AudioStatusRequest decode_audio_status(const bridge::ArgReader& a);
audio::FadeRequest decode_fades(const bridge::ArgReader& a);
audio::StopAllAudioRequest decode_stop_all_audio(const bridge::ArgReader& a);
osc::OscArg decode_osc_arg(const bridge::ArgReader& a);
osc::SendOscRequest decode_send_osc(const bridge::ArgReader& a);
// send_osc_message: the message, and when a show hands a cue over ahead of
// its time, how long it waits in the core and the run it belongs to.
struct SendOscCommand {
    osc::SendOscRequest message;
    double delay_ms;  // 0: at once
    std::string tag;  // what cancel_osc_messages drops it by
};
SendOscCommand decode_send_osc_command(const bridge::ArgReader& a);
StartOscInputRequest decode_start_osc_input(const bridge::ArgReader& a);
OpenMidiInputRequest decode_open_midi_input(const bridge::ArgReader& a);

}  // namespace orb::app
