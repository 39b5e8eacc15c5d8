// A private PulseAudio server with null sinks, for tests that need real
// audio devices: started in a fresh temporary folder by scripts/test-pulse.sh,
// stopped and removed again when the object goes.
//
//     orb::testing::PrivatePulse pulse;             // one sink "orb_null", "OrbNull"
//     ASSERT_TRUE(pulse.started()) << pulse.error();
//     pulse.use_in_this_process();                  // RtAudio here now talks to it
//     ... "OrbNull" is listed as an output device; capture what is played with
//     parec -d orb_null.monitor --raw --format=s16le --rate=48000 --channels=2
//     (give child processes pulse.client_environment()).
//
// An idle null sink wakes slowly (200-600 ms to the first captured sample):
// tests that measure latency keep it busy with silence first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orb::testing {

struct PulseSink {
    std::string name = "orb_null";        // sink_name; its monitor is name + ".monitor"
    std::string description = "OrbNull";  // what clients list; no blanks
};

class PrivatePulse {
public:
    PrivatePulse() : PrivatePulse(std::vector<PulseSink>{PulseSink{}}) {}
    explicit PrivatePulse(std::vector<PulseSink> sinks);
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    const std::string& folder() const { return folder_; }

    // "unix:<folder>/native".
    std::string server() const;
    // What a child process needs to reach this server ("PULSE_SERVER=...").
    std::vector<std::string> client_environment() const;

    // Points this process's PulseAudio clients at the server (PULSE_SERVER),
    // until the object goes. Not thread-safe: call it before starting threads.
    void use_in_this_process();

    // Stops the server and starts it again in the same folder, at the same
    // address, with the same sinks: a sound server restarting under a
    // running program. Answers whether it answers again.
    bool restart();
    // Stops the server and leaves it stopped (PULSE_SERVER still names it).
    void stop();

private:
    std::vector<PulseSink> sinks_;
    std::string folder_;
    bool started_ = false;
    std::string error_;
    std::optional<std::string> saved_server_;
    bool set_in_process_ = false;
};

}  // namespace orb::testing
