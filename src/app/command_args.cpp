/*
 * Turns the JSON arguments of a command into the typed request its handler takes. The decoders
 * keep no state: each reads its keys through an ArgReader and returns a filled struct. Nested
 * objects go through opt_object or objects with another decoder as the callback, while live
 * settings and fades lie flat in the outer object and are read with the same reader. Most wrong
 * values end the decoding; the exceptions are an unknown fade curve, a null OSC value and the two
 * times of a stop.
 */
#include "app/command_args.h"

#include "netdmx/packets.h"

namespace orb::app {

using bridge::ArgReader;

namespace {
constexpr const char* kEqualPowerCurve = "equal_power";
}  // namespace

NoArgs decode_no_args(const ArgReader&) { return {}; }

project_files::LoadProjectRequest decode_load_project(const ArgReader& a) { return {a.string("path")}; }

project_files::SaveProjectRequest decode_save_project(const ArgReader& a) {
    return {a.string("path"), a.string("contents")};
}

// A missing interface or destination becomes an empty string, while a missing priority stays unset
// and so differs from a given 0.
dmx::NetworkSettings decode_network_settings(const ArgReader& a) {
    dmx::NetworkSettings n;
    n.interface_name = a.opt_string("interface").value_or("");
    n.destination = a.opt_string("destination").value_or("");
    n.priority = a.opt_u32("priority");
    // Refused rather than clamped: 200 passes, 201 does not. u32 has already turned away negative
    // numbers.
    if (n.priority && *n.priority > netdmx::kSacnMaxPriority) a.refuse("priority", "must be from 0 to 200");
    return n;
}

dmx::SendDmxRequest decode_send_dmx(const ArgReader& a) {
    // Braced initialisers run left to right, so when several keys are bad the error names the
    // first in this order.
    return {a.string("sourceId"), a.u32("universe"), a.bytes("data"), a.opt_object("network", decode_network_settings)};
}

dmx::StartDmxRecordRequest decode_start_dmx_record(const ArgReader& a) {
    return {a.string("sourceId"), a.u32("universe"), a.opt_object("network", decode_network_settings)};
}

audio::AnalyzeAudioRequest decode_analyze_audio(const ArgReader& a) { return {a.string("id"), a.string("path")}; }

audio::EqBand decode_eq_band(const ArgReader& a) {
    // Once a band is given it needs both numbers: {"low":{"freq":100}} inside eq is refused at
    // eq.low.gain.
    return {a.f32("freq"), a.f32("gain"), a.opt_string("type"), a.opt_boolean("enabled")};
}

audio::EqConfig decode_eq_config(const ArgReader& a) {
    // The five bands share one type, so the compiler would not notice two of them swapped; keep
    // the order of the struct's fields.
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
    // These settings sit beside deviceId, not in an object of their own, so the same reader is
    // handed on.
    r.settings = decode_live_settings(a);
    r.fades = decode_fades(a);
    r.start_time = a.opt_f64("startTime");
    return r;
}

// Fade times of any number are taken and clamped where they are used; a
// curve this build does not know plays linear, so a newer file still plays.
audio::FadeRequest decode_fades(const ArgReader& a) {
    audio::FadeRequest f;
    f.in_secs = a.opt_f64("fadeIn");
    f.out_secs = a.opt_f64("fadeOut");
    // A missing curve is an empty optional, which never equals the name, so it ends up linear like
    // an unknown one.
    f.curve = a.opt_string("fadeCurve") == std::optional<std::string>(kEqualPowerCurve) ? audio::FadeCurve::equal_power
                                                                                       : audio::FadeCurve::linear;
    f.cue_offset_secs = a.opt_f64("cueOffsetSecs");
    return f;
}

// A stop must always stop: a `fade` that is not a number counts as none,
// where other commands would refuse their arguments.
audio::StopAllAudioRequest decode_stop_all_audio(const ArgReader& a) {
    audio::StopAllAudioRequest r;
    // Each time has its own try, so a bad one does not cost the other:
    // {"fade":"slow","startTime":3} still yields a start time of 3.
    try {
        r.fade_secs = a.opt_f64("fade");
    } catch (const bridge::ArgError&) {
    }
    try {
        r.start_time = a.opt_f64("startTime");
    } catch (const bridge::ArgError&) {
    }
    return r;
}

audio::AudioStatusRequest decode_audio_status(const ArgReader& a) { return {a.opt_string("deviceId")}; }

audio::UpdateAudioSettingsRequest decode_update_audio_settings(const ArgReader& a) {
    return {a.string("sessionId"), decode_live_settings(a)};
}

// An argument whose value is null is left out by the encoder like any value
// of the wrong kind, and the rest is sent; one without a value is refused.
osc::OscArg decode_osc_arg(const ArgReader& a) {
    // present sees the key even when its value is null, has does not. A missing key therefore
    // falls through to any, which refuses it.
    return {a.string("type"), a.present("value") && !a.has("value") ? bridge::Json(nullptr) : a.any("value")};
}

osc::SendOscRequest decode_send_osc(const ArgReader& a) {
    return {a.string("host"), a.u16("port"), a.string("address"), a.objects("args", decode_osc_arg)};
}

SendOscCommand decode_send_osc_command(const ArgReader& a) {
    SendOscCommand c{decode_send_osc(a), 0, a.opt_string("tag").value_or("")};
    if (a.has("delayMs")) c.delay_ms = a.f64_in("delayMs", 0, osc::kMaxDelayMs);
    return c;
}

StartOscInputRequest decode_start_osc_input(const ArgReader& a) {
    StartOscInputRequest r;
    r.port = a.u16("port");
    // u16 lets 0 through, and binding to port 0 would listen on whatever port the system picks.
    if (r.port == 0) a.refuse("port", "expected a port from 1 to 65535");
    r.address = a.opt_string("address").value_or(r.address);
    return r;
}

OpenMidiInputRequest decode_open_midi_input(const ArgReader& a) { return {a.string("deviceId")}; }

}  // namespace orb::app
