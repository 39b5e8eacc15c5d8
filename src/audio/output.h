// Where sessions send their sound: an output backend finds a device by its
// discovery id and opens a stream on it; a sink on the stream plays one
// sample source at a time. Two backends: the audio host's, which plays on the
// sound server's own streams when a server answers and through RtAudio's ALSA
// API otherwise, and, for tests, a capture backend that keeps what it is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/cache.h"
#include "audio/filter.h"

namespace orb::audio {

// An output-capable device of the host, as discovery numbers it.
struct OutputDevice {
    std::string id;  // "audio-out-N"
    std::string name;
    unsigned host_index = 0;   // the device's index in the backend's enumeration
    unsigned channels = 0;     // output channels the device takes
    unsigned preferred_rate = 0;
    std::vector<unsigned> rates;  // rates the device lists
    // The backend's own handle on the host the device was found on; device
    // numbers belong to that enumeration, so the stream opens through it.
    std::shared_ptr<void> host;
    // How much the stream should keep buffered, in milliseconds; 0 is the
    // backend's own choice.
    unsigned buffer_ms = 0;
};

class OutputSink {
public:
    // Dropping the sink silences its source at once.
    virtual ~OutputSink() = default;
    // Starts playing `source`, converting its rate and channels to what the
    // device takes. Answers an error text when the device will not start.
    virtual Result<void> append(std::shared_ptr<SampleSource> source) = 0;
    // Sources still playing: falls to 0 once the source delivered its last sample.
    virtual size_t queued() const = 0;
    // How long a sample handed over now takes to be heard, as the device
    // measures it; nothing when it cannot say.
    virtual std::optional<double> latency_secs() const { return std::nullopt; }
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual Result<std::unique_ptr<OutputSink>> create_sink() = 0;
};

// Times an output ran dry while its source still had samples to give: the
// device played silence because we were late. Audio threads add to it; any
// thread reads it.
struct OutputCounters {
    std::atomic<uint64_t> underruns{0};
};

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // Underruns of every stream this backend opened, since it was made.
    virtual uint64_t underruns() const { return 0; }
    // Empty when the enumeration fails or no output device has this id.
    virtual std::optional<OutputDevice> find_output(std::string_view device_id) = 0;
    virtual Result<std::unique_ptr<OutputStream>> open_stream(const OutputDevice& device) = 0;
};

// The audio host's backend: the sound server's own streams when a server
// answers, RtAudio's ALSA API otherwise.
std::shared_ptr<OutputBackend> make_host_output_backend();

}  // namespace orb::audio
