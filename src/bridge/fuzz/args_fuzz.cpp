// libFuzzer target for the bridge's argument decoding: every command's
// decoder and every ArgReader getter run over whatever JSON the input parses
// to. The only exception allowed out of a decoder is ArgError; anything else
// (another exception, a sanitizer report, a crash) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_args.h"
#include "bridge/args.h"
#include "bridge/dispatcher.h"
#include "osc_sender/osc_sender.h"

namespace {

using orb::bridge::ArgError;
using orb::bridge::ArgReader;
using orb::bridge::Json;

// Answers travel as JSON text, so every error text must serialise.
void check_error_text(const char* command, const ArgError& e) {
    std::string text = orb::bridge::Dispatcher::argument_error_text(command, e);
    (void)Json(text).dump();
}

template <class Decode>
void run_decoder(const char* command, const Json& args, Decode decode) {
    try {
        ArgReader reader(args);
        (void)decode(reader);
    } catch (const ArgError& e) {
        check_error_text(command, e);
    }
}

template <class Get>
void try_get(Get get) {
    try {
        (void)get();
    } catch (const ArgError& e) {
        check_error_text("fuzz", e);
    }
}

const char* const kKnownKeys[] = {"path", "contents", "sourceId", "universe", "data", "id", "deviceId",
                                  "filePath", "sessionId", "offsetSecs", "durationSecs", "volume", "pan",
                                  "isEnabled", "eqEnabled", "eq", "gateEnabled", "gate", "compEnabled",
                                  "host", "port", "address", "args", "type", "value", "freq", "gain",
                                  "enabled", "threshold", "attack", "hold", "release", "lowcut", "low",
                                  "mid", "high", "highcut", "delayMs", "tag", ""};

// Every getter on one key; nested readers recurse a little way down.
void run_getters(const ArgReader& r, const char* key, int depth) {
    try_get([&] { return r.string(key); });
    try_get([&] { return r.opt_string(key); });
    try_get([&] { return r.boolean(key); });
    try_get([&] { return r.opt_boolean(key); });
    try_get([&] { return r.u16(key); });
    try_get([&] { return r.u32(key); });
    try_get([&] { return r.f64(key); });
    try_get([&] { return r.opt_f64(key); });
    try_get([&] { return r.f32(key); });
    try_get([&] { return r.opt_f32(key); });
    try_get([&] { return r.bytes(key); });
    try_get([&] { return r.any(key).type(); });
    if (depth >= 2) return;
    auto nested = [depth](const ArgReader& inner) {
        for (const char* k : {"type", "value", "freq", "host"}) run_getters(inner, k, depth + 1);
        return 0;
    };
    try_get([&] { return r.object(key, nested); });
    try_get([&] { return r.opt_object(key, nested); });
    try_get([&] { return r.objects(key, nested); });
}

void run_all(const Json& args) {
    using namespace orb::app;
    run_decoder("get_available_hardware", args, decode_no_args);
    run_decoder("load_project_file", args, decode_load_project);
    run_decoder("save_project_file", args, decode_save_project);
    run_decoder("send_dmx", args, decode_send_dmx);
    run_decoder("start_dmx_record", args, decode_start_dmx_record);
    run_decoder("analyze_audio_file", args, decode_analyze_audio);
    run_decoder("play_audio", args, decode_play_audio);
    run_decoder("update_audio_settings", args, decode_update_audio_settings);
    run_decoder("eq band", args, decode_eq_band);
    run_decoder("eq", args, decode_eq_config);
    run_decoder("gate", args, decode_gate_config);
    run_decoder("live settings", args, decode_live_settings);
    run_decoder("osc arg", args, decode_osc_arg);
    // The OSC conversion and encoding run too; sending is left out on purpose.
    run_decoder("send_osc_message", args, [](const ArgReader& r) {
        SendOscCommand cmd = decode_send_osc_command(r);
        // The timer thread waits this long: it must be a real, bounded wait.
        if (!(cmd.delay_ms >= 0 && cmd.delay_ms <= orb::osc::kMaxDelayMs)) __builtin_trap();
        auto c = orb::osc::convert_args(cmd.message.args);
        if (!c) return Json(c.error()).dump().size();
        return orb::osc::encode_message(cmd.message.address, c.value()).size() + cmd.tag.size();
    });
    run_decoder("start_osc_input", args, [](const ArgReader& r) {
        StartOscInputRequest req = decode_start_osc_input(r);
        if (req.port == 0) __builtin_trap();
        return req.address.size();
    });
    run_decoder("open_midi_input", args, decode_open_midi_input);

    try {
        ArgReader reader(args, "fuzz");
        for (const char* key : kKnownKeys) run_getters(reader, key, 0);
        if (args.is_object())
            for (const auto& [key, value] : args.items()) run_getters(reader, key.c_str(), 0);
    } catch (const ArgError& e) {
        check_error_text("fuzz", e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json args = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;
    run_all(args);
    return 0;
}
