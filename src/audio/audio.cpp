#include "audio/audio.h"

namespace orb::audio {

namespace {
bridge::Answer not_available(const char* name) {
    return bridge::Answer::fail(std::string("The command '") + name + "' is not available yet in this build.");
}
}  // namespace

boost::asio::awaitable<bridge::Answer> analyze_audio_file(AnalyzeAudioRequest, bridge::EventChannel&) {
    co_return not_available("analyze_audio_file");
}

bridge::Answer play_audio(PlayAudioRequest, bridge::EventChannel&) { return not_available("play_audio"); }

bridge::Answer update_audio_settings(UpdateAudioSettingsRequest) { return not_available("update_audio_settings"); }

}  // namespace orb::audio
