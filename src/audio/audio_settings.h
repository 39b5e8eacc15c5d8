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

struct PlayAudioRequest {
    std::string device_id;
    std::string file_path;
    std::string session_id;
    std::optional<double> offset_secs;
    std::optional<double> duration_secs;
    LiveAudioConfig settings;
};

struct UpdateAudioSettingsRequest {
    std::string session_id;
    LiveAudioConfig settings;
};

struct AnalyzeAudioRequest {
    std::string id;
    std::string path;
};

}  // namespace orb::audio
