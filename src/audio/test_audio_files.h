// Test audio: synthetic signals, written as real files by libsndfile or by
// sox or ffmpeg (the encoders a user's files would come from), in a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orb::audio::testing {

// A scratch folder for this test program, removed at exit.
std::filesystem::path scratch_dir();

// Interleaved sine: every channel the same unless `right_sign` flips the second.
std::vector<int16_t> sine(double seconds, unsigned channels, unsigned rate, double freq, double amplitude,
                          double right_sign = 1.0);

// Writes 16-bit samples with libsndfile; `format` is a SF_FORMAT_* major type.
void write_audio(const std::filesystem::path& path, const std::vector<int16_t>& samples, unsigned channels,
                 unsigned rate, int major_format);
void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples, unsigned channels,
               unsigned rate);

// Runs sox with these arguments; true on success.
bool sox(const std::string& args);

// Runs ffmpeg (quiet, overwriting) with these arguments; true on success.
bool ffmpeg(const std::string& args);
// The duration ffprobe reports for the file's container, or -1.
double ffprobe_duration(const std::filesystem::path& path);

}  // namespace orb::audio::testing
