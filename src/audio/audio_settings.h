// The audio settings as the commands carry them: one session's live settings.
#pragma once

#include <optional>
#include <string>

namespace orb::audio {

struct EqBand {
    float freq = 0;
    float gain = 0;
    std::optional<std::string> type;  // the UI's shape name; compared for change detection only
    std::optional<bool> enabled;      // absent counts as on
    bool operator==(const EqBand&) const = default;
};

// The member decides the band's filter shape, whatever its `type` says.
struct EqConfig {
    std::optional<EqBand> lowcut, low, mid, high, highcut;
    bool operator==(const EqConfig&) const = default;
};

struct GateConfig {
    float threshold = 0;  // dBFS
    float attack = 0;     // ms
    float hold = 0;       // ms
    float release = 0;    // ms
    bool operator==(const GateConfig&) const = default;
};

struct LiveAudioConfig {
    std::optional<float> volume;
    std::optional<float> pan;
    std::optional<bool> is_enabled;
    std::optional<bool> eq_enabled;
    std::optional<EqConfig> eq;
    std::optional<bool> gate_enabled;
    std::optional<GateConfig> gate;
    std::optional<bool> comp_enabled;  // kept, never read: there is no compressor
    bool operator==(const LiveAudioConfig&) const = default;
};

enum class FadeCurve { linear, equal_power };

// The longest fade taken; longer ones are cut to this.
inline constexpr double kMaxFadeSecs = 3600;

// A cue's fades as `play_audio` carries them (seconds; clamped where used).
struct FadeRequest {
    std::optional<double> in_secs;
    std::optional<double> out_secs;
    FadeCurve curve = FadeCurve::linear;
    // How far into the cue the session starts, so that a start in the middle
    // of a cue finds its place in the fades.
    std::optional<double> cue_offset_secs;
};

struct PlayAudioRequest {
    std::string device_id;
    std::string file_path;
    std::string session_id;
    std::optional<double> offset_secs;
    std::optional<double> duration_secs;
    LiveAudioConfig settings;
    FadeRequest fades;
    // When to start, in seconds on the output's clock; absent: with the
    // output's next buffer.
    std::optional<double> start_time;
};

struct UpdateAudioSettingsRequest {
    std::string session_id;
    LiveAudioConfig settings;
};

// `stop_all_audio`: end every session, fading out over `fade_secs` first.
struct StopAllAudioRequest {
    std::optional<double> fade_secs;
    // When to stop, in seconds on each output's clock; absent: at once.
    std::optional<double> start_time;
};

struct AudioStatusRequest {
    std::optional<std::string> device_id;
};

struct AnalyzeAudioRequest {
    std::string id;
    std::string path;
};

}  // namespace orb::audio
