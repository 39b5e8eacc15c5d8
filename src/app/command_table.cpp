#include "app/command_table.h"

#include "audio/stop_flag.h"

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

namespace {

// Commands whose subsystem has not been built yet still check their
// arguments, so callers see the same argument errors they will see later.
Answer not_available(const char* command) {
    return Answer::fail(std::string("The command '") + command + "' is not available yet in this build.");
}

template <class Request>
auto unavailable_sync(const char* name) {
    return [name](Request) { return not_available(name); };
}

template <class Request>
auto unavailable_async(const char* name) {
    return [name](Request) -> boost::asio::awaitable<Answer> { co_return not_available(name); };
}

}  // namespace

void register_commands(bridge::Dispatcher& d, CoreContext& context) {
    (void)context;
    d.add_async("get_available_hardware", decode_no_args, unavailable_async<NoArgs>("get_available_hardware"));
    d.add_sync("load_project_file", decode_load_project,
               unavailable_sync<project_files::LoadProjectRequest>("load_project_file"));
    d.add_sync("save_project_file", decode_save_project,
               unavailable_sync<project_files::SaveProjectRequest>("save_project_file"));
    d.add_async("send_dmx", decode_send_dmx, unavailable_async<dmx::SendDmxRequest>("send_dmx"));
    d.add_async("start_dmx_record", decode_start_dmx_record,
                unavailable_async<dmx::StartDmxRecordRequest>("start_dmx_record"));
    d.add_async("stop_dmx_record", decode_no_args, unavailable_async<NoArgs>("stop_dmx_record"));
    d.add_async("analyze_audio_file", decode_analyze_audio,
                unavailable_async<audio::AnalyzeAudioRequest>("analyze_audio_file"));
    d.add_sync("play_audio", decode_play_audio, unavailable_sync<audio::PlayAudioRequest>("play_audio"));
    d.add_sync("stop_all_audio", decode_no_args, [](NoArgs) {
        audio::stop_all_audio();
        return Answer::ok();
    });
    d.add_sync("update_audio_settings", decode_update_audio_settings,
               unavailable_sync<audio::UpdateAudioSettingsRequest>("update_audio_settings"));
    d.add_sync("send_osc_message", decode_send_osc, [](osc::SendOscRequest request) {
        auto error = osc::send_osc_message(request);
        return error ? Answer::fail(*error) : Answer::ok();
    });
}

}  // namespace orb::app
