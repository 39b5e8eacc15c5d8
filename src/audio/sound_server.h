// The process's own standing connection to the PulseAudio server (Linux).
//
// Two jobs, both about not asking the server the same thing again and again:
//   - it watches the server's device set (a subscription), so that playback
//     can keep the host's last enumeration until a sink or source comes, goes
//     or is renamed, or the default sink or source changes;
//   - it lends its context to playback streams, so that opening one costs a
//     single round trip instead of a whole new connection.
//
// The connection follows PULSE_SERVER: when that changes, or the server goes
// away, the next get() connects afresh (or answers null while nothing
// answers). Never starts a server.
//
// Locking: every call on context() must hold the mainloop lock
// (pa_threaded_mainloop_lock(mainloop())); callbacks already run under it,
// on the mainloop's own thread. The other members lock for themselves: do
// not call them with the lock held.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orb::audio {

// The log target of the audio module's own lines.
inline constexpr const char* kAudioLogTarget = "orbelune_design::audio";

// A sink as the server lists it.
struct ServerSink {
    uint32_t index = 0;
    std::string name;         // what streams connect to
    std::string description;  // what the audio host shows as the device's name
    unsigned channels = 0;
    unsigned rate = 0;
};

class SoundServer {
public:
    // The connection to the server this process reaches now, opened on first
    // use and again once it broke or PULSE_SERVER changed. Null when no
    // server answers.
    static std::shared_ptr<SoundServer> get();

    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool alive() const { return alive_.load(); }

    // Moves on whenever the server's device set may look different to the
    // audio host: a sink or source added or removed, a description or
    // channel count changed, another default sink or source, or the
    // connection lost. Waits (at most `settle`) for change reports still
    // being checked, so that a value read here is not older than the last
    // report. Nothing when the connection is gone or the wait ran out.
    std::optional<uint64_t> settled_generation(std::chrono::milliseconds settle = std::chrono::milliseconds(100));

    // The server's sinks in its own order (one round trip). Nothing on failure.
    std::optional<std::vector<ServerSink>> sinks();

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // Lock held: waits on the mainloop until `done()` or `timeout` passes,
    // even when the server never answers. Answers `done()`. Callbacks that
    // change what `done` looks at call pa_threaded_mainloop_signal(mainloop(), 0).
    bool wait_locked(std::chrono::milliseconds timeout, const std::function<bool()>& done);

    // Called back on the mainloop's thread.
    struct Callbacks;

private:
    SoundServer() = default;
    bool connect(std::chrono::milliseconds timeout);
    void changed();  // mainloop thread, lock held

    std::string address_;  // PULSE_SERVER as it was when connecting
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> alive_{false};
    std::atomic<uint64_t> generation_{0};
    int checks_pending_ = 0;  // change reports still being looked at (lock held)

    // What the watch last saw (lock held): per sink and source, the parts of
    // it the host's enumeration depends on; and the default names.
    struct Known {
        uint32_t index;
        bool sink;
        std::string description;
        unsigned channels;
    };
    std::vector<Known> known_;
    std::string default_sink_, default_source_;

    friend struct Callbacks;
};

}  // namespace orb::audio
