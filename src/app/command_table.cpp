#include "app/command_table.h"

#include "audio/audio.h"
#include "hardware/hardware.h"
#include "project_files/project_files.h"

namespace orb::app {

using bridge::Answer;
using bridge::ArgReader;

NoArgs decode_no_args(const ArgReader&) { return {}; }

project_files::LoadProjectRequest decode_load_project(const ArgReader& a) { return {a.string("path")}; }

project_files::SaveProjectRequest decode_save_project(const ArgReader& a) {
    return {a.string("path"), a.string("contents")};
}

dmx::SendDmxRequest decode_send_dmx(const ArgReader& a) {
    return {a.string("sourceId"), a.u32("universe"), a.bytes("data")};
}

dmx::StartDmxRecordRequest decode_start_dmx_record(const ArgReader& a) {
    return {a.string("sourceId"), a.u32("universe")};
}

audio::AnalyzeAudioRequest decode_analyze_audio(const ArgReader& a) { return {a.string("id"), a.string("path")}; }

audio::EqBand decode_eq_band(const ArgReader& a) {
    return {a.f32("freq"), a.f32("gain"), a.opt_string("type"), a.opt_boolean("enabled")};
}

audio::EqConfig decode_eq_config(const ArgReader& a) {
    return {a.opt_object("lowcut", decode_eq_band), a.opt_object("low", decode_eq_band),
            a.opt_object("mid", decode_eq_band), a.opt_object("high", decode_eq_band),
            a.opt_object("highcut", decode_eq_band)};
}

audio::GateConfig decode_gate_config(const ArgReader& a) {
    return {a.f32("threshold"), a.f32("attack"), a.f32("hold"), a.f32("release")};
}

audio::LiveAudioConfig decode_live_settings(const ArgReader& a) {
    audio::LiveAudioConfig c;
    c.volume = a.opt_f32("volume");
    c.pan = a.opt_f32("pan");
    c.is_enabled = a.opt_boolean("isEnabled");
    c.eq_enabled = a.opt_boolean("eqEnabled");
    c.eq = a.opt_object("eq", decode_eq_config);
    c.gate_enabled = a.opt_boolean("gateEnabled");
    c.gate = a.opt_object("gate", decode_gate_config);
    c.comp_enabled = a.opt_boolean("compEnabled");
    return c;
}

audio::PlayAudioRequest decode_play_audio(const ArgReader& a) {
    audio::PlayAudioRequest r;
    r.device_id = a.string("deviceId");
    r.file_path = a.string("filePath");
    r.session_id = a.string("sessionId");
    r.offset_secs = a.opt_f64("offsetSecs");
    r.duration_secs = a.opt_f64("durationSecs");
    r.settings = decode_live_settings(a);
    return r;
}

audio::UpdateAudioSettingsRequest decode_update_audio_settings(const ArgReader& a) {
    return {a.string("sessionId"), decode_live_settings(a)};
}

osc::OscArg decode_osc_arg(const ArgReader& a) { return {a.string("type"), a.any("value")}; }

osc::SendOscRequest decode_send_osc(const ArgReader& a) {
    return {a.string("host"), a.u16("port"), a.string("address"), a.objects("args", decode_osc_arg)};
}

void register_commands(bridge::Dispatcher& d, CoreContext& context) {
    bridge::EventChannel& events = context.events;
    dmx::DmxRecorderState& dmx_state = context.dmx;

    d.add_async("get_available_hardware", decode_no_args, [](NoArgs) { return hardware::get_available_hardware(); });
    d.add_sync("load_project_file", decode_load_project, project_files::load_project_file);
    d.add_sync("save_project_file", decode_save_project, project_files::save_project_file);
    d.add_async("send_dmx", decode_send_dmx,
                [&dmx_state](dmx::SendDmxRequest r) { return dmx::send_dmx(std::move(r), dmx_state); });
    d.add_async("start_dmx_record", decode_start_dmx_record, [&dmx_state, &events](dmx::StartDmxRecordRequest r) {
        return dmx::start_dmx_record(std::move(r), dmx_state, events);
    });
    d.add_async("stop_dmx_record", decode_no_args, [&dmx_state](NoArgs) { return dmx::stop_dmx_record(dmx_state); });
    d.add_async("analyze_audio_file", decode_analyze_audio,
                [&events](audio::AnalyzeAudioRequest r) { return audio::analyze_audio_file(std::move(r), events); });
    d.add_sync("play_audio", decode_play_audio,
               [&events](audio::PlayAudioRequest r) { return audio::play_audio(std::move(r), events); });
    d.add_sync("stop_all_audio", decode_no_args, [](NoArgs) {
        audio::stop_all_audio();
        return Answer::ok();
    });
    d.add_sync("update_audio_settings", decode_update_audio_settings, audio::update_audio_settings);
    d.add_sync("send_osc_message", decode_send_osc, [](osc::SendOscRequest request) {
        auto error = osc::send_osc_message(request);
        return error ? Answer::fail(*error) : Answer::ok();
    });
}

}  // namespace orb::app
