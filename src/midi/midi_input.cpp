// MIDI input through RtMidi.
#include "midi/midi_input.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <variant>

#include <RtMidi.h>
#include <jack/jack.h>

namespace orb::midi {

namespace {

using Clock = std::chrono::steady_clock;

// RtMidi reports problems through exceptions and an error callback that
// otherwise prints to standard error; the callers get the text instead.
void quiet_errors(RtMidiError::Type, const std::string&, void*) {}

// The ALSA sequencer needs /dev/snd/seq; without it RtMidi's ALSA client
// fails, so JACK is used, but only while a JACK server runs.
std::optional<RtMidi::Api> chosen_api() {
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0) return RtMidi::LINUX_ALSA;
    if (jack_server_running()) return RtMidi::UNIX_JACK;
    return std::nullopt;
}

// libjack prints to standard error when no server runs, which is the
// ordinary case on a machine without JACK; a scan must not do that.
void silence_jack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    });
}

// Throws when there is no MIDI system, like RtMidi does when it has none.
std::unique_ptr<RtMidiIn> make_client() {
    const auto api = chosen_api();
    if (!api) throw std::runtime_error(kNoMidiSystemText);
    silence_jack();
    auto in = std::make_unique<RtMidiIn>(*api, kClientName);
    in->setErrorCallback(quiet_errors);
    return in;
}

// One scan at a time runs on its own thread; a caller waits for it as long as
// it asked to and otherwise gets the sources the last finished scan found. The
// state is never destroyed: a scan still stuck in the MIDI system when the
// program ends must not find it gone.
struct ScanState {
    std::mutex mutex;
    std::condition_variable done;
    bool running = false;
    uint64_t finished = 0;  // scans completed so far
    bool wanted_more = false;  // a caller asked while a scan ran
    std::vector<MidiPort> last;
};

ScanState& scan_state() {
    static auto* state = new ScanState;
    return *state;
}

std::vector<MidiPort> scan_inputs() {
    std::vector<MidiPort> out;
    try {
        auto in = make_client();
        const unsigned n = in->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            std::string name = in->getPortName(i);
            if (name.empty()) continue;
            out.push_back({kMidiIdPrefix + name, name});
        }
    } catch (const std::exception&) {
        // No MIDI system: no inputs.
    }
    return out;
}

}  // namespace

std::string jack_server_socket_path() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    if (!name || !*name) name = "default";
    return std::string("/dev/shm/jack_") + name + "_" + std::to_string(::getuid()) + "_0";
}

bool jack_server_running() {
    const std::string path = jack_server_socket_path();
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A server that was killed leaves its socket file behind; only one that
    // accepts the connection is running. It takes a connection that closes
    // without a request as a check and forgets it.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

const char* kind_text(Kind kind) {
    switch (kind) {
        case Kind::note: return "note";
        case Kind::cc: return "cc";
        case Kind::program: return "program";
    }
    return "note";
}

std::optional<MidiMessage> parse(const unsigned char* bytes, size_t size) {
    if (size < 2) return std::nullopt;
    const uint8_t status = bytes[0] & 0xF0;
    const uint8_t channel = uint8_t((bytes[0] & 0x0F) + 1);
    if (bytes[1] > 127) return std::nullopt;
    switch (status) {
        case 0x90:
            if (size < 3 || bytes[2] > 127 || bytes[2] == 0) return std::nullopt;
            return MidiMessage{Kind::note, channel, bytes[1], bytes[2]};
        case 0xB0:
            if (size < 3 || bytes[2] > 127) return std::nullopt;
            return MidiMessage{Kind::cc, channel, bytes[1], bytes[2]};
        case 0xC0:
            return MidiMessage{Kind::program, channel, bytes[1], 0};
        default:
            return std::nullopt;
    }
}

std::string midi_system() {
    const auto api = chosen_api();
    if (!api) return "";
    return *api == RtMidi::LINUX_ALSA ? "alsa" : "jack";
}

std::vector<MidiPort> list_inputs(std::chrono::milliseconds wait) {
    auto& state = scan_state();
    std::unique_lock lock(state.mutex);
    const uint64_t target = state.finished + (state.running ? 2 : 1);
    if (!state.running) {
        state.running = true;
        // Each finished scan starts the next one if a caller is still waiting
        // for a newer list than the one it found running.
        std::thread([&state] {
            for (;;) {
                auto ports = scan_inputs();
                std::lock_guard guard(state.mutex);
                state.last = std::move(ports);
                ++state.finished;
                state.done.notify_all();
                if (!state.wanted_more) {
                    state.running = false;
                    return;
                }
                state.wanted_more = false;
            }
        }).detach();
    } else {
        state.wanted_more = true;
    }
    state.done.wait_for(lock, wait, [&] { return state.finished >= target; });
    return state.last;
}

namespace {

// The source's index among the client's inputs, or nothing.
std::optional<unsigned> find_port(RtMidiIn& client, const std::string& id) {
    const unsigned n = client.getPortCount();
    for (unsigned i = 0; i < n; ++i)
        if (kMidiIdPrefix + client.getPortName(i) == id) return i;
    return std::nullopt;
}

std::string name_of(const std::string& id) {
    return id.substr(id.rfind(kMidiIdPrefix, 0) == 0 ? std::string(kMidiIdPrefix).size() : 0);
}

}  // namespace

struct MidiInput::State {
    OnMessage on_message;
    OnConnected on_connected;
    InputOptions options;
    // Held while a client is made or closed: open, close and the watcher's
    // reconnect take turns. Taken before `mutex`, never inside it.
    std::mutex client_mutex;
    mutable std::mutex mutex;  // guards everything below
    std::unique_ptr<RtMidiIn> client;
    std::optional<MidiPort> port;
    bool connected = false;
    InputStats stats;
    Clock::time_point window_start{};
    uint32_t in_window = 0;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;

    // RtMidi's thread.
    static void on_raw(double, std::vector<unsigned char>* bytes, void* self) {
        auto* s = static_cast<State*>(self);
        auto message = parse(bytes->data(), bytes->size());
        MidiPort port;
        {
            std::lock_guard lock(s->mutex);
            if (!message) {
                ++s->stats.ignored;
                return;
            }
            const auto now = Clock::now();
            if (now - s->window_start >= std::chrono::seconds(1)) {
                s->window_start = now;
                s->in_window = 0;
            }
            if (s->in_window >= s->options.max_messages_per_second) {
                ++s->stats.dropped;
                return;
            }
            ++s->in_window;
            ++s->stats.messages;
            port = s->port.value_or(MidiPort{});
        }
        s->on_message(port, *message);
    }

    // Under client_mutex: a client listening to `id`, or the error text.
    Result<std::unique_ptr<RtMidiIn>> listen_to(const std::string& id) {
        std::unique_ptr<RtMidiIn> client;
        try {
            client = make_client();
        } catch (const std::exception&) {
            return fail(kNoMidiSystemText);
        }
        try {
            auto index = find_port(*client, id);
            if (!index) return fail(kInputMissingText + name_of(id));
            // Timing (clock, MTC) and active sensing reach on_raw, which counts
            // them as ignored; system exclusive is dropped by RtMidi, unread:
            // it can be any length.
            client->ignoreTypes(true, false, false);
            client->setCallback(&State::on_raw, this);
            client->openPort(*index, kInputPortName);
        } catch (const std::exception& e) {
            return fail(kOpenFailedText + std::string(e.what()));
        }
        return client;
    }

    // Under client_mutex: the client taken out of the state, closed outside
    // `mutex` (closing waits for RtMidi's thread, which may be waiting for
    // `mutex` in on_raw).
    void drop_client() {
        std::unique_ptr<RtMidiIn> old;
        {
            std::lock_guard lock(mutex);
            old = std::move(client);
            connected = false;
        }
        if (old) old->closePort();
    }

    // The watcher's thread: every interval, whether the source is there.
    // While it is connected a client of the watcher's own asks; once the
    // source went, a new one each time, so a MIDI system that restarted is
    // seen afresh.
    void watch() {
        std::unique_ptr<RtMidiIn> lister;
        for (;;) {
            MidiPort watched;
            bool was_connected = false;
            {
                std::unique_lock lock(mutex);
                if (wake.wait_for(lock, options.watch_interval, [&] { return stopping; })) return;
                if (!port) return;
                watched = *port;
                was_connected = connected;
            }
            std::lock_guard turn(client_mutex);
            if (was_connected) {
                bool present = false;
                try {
                    if (!lister) lister = make_client();
                    present = find_port(*lister, watched.id).has_value();
                } catch (const std::exception&) {
                }
                if (present) continue;
                lister.reset();
                drop_client();
                if (on_connected) on_connected(watched, false);
            } else {
                if (std::ranges::none_of(list_inputs(), [&](const MidiPort& p) { return p.id == watched.id; })) continue;
                auto opened = listen_to(watched.id);
                if (!opened) continue;
                {
                    std::lock_guard lock(mutex);
                    client = std::move(opened.value());
                    connected = true;
                }
                if (on_connected) on_connected(watched, true);
            }
        }
    }

    void stop_watcher() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (watcher.joinable()) watcher.join();
        std::lock_guard lock(mutex);
        stopping = false;
    }
};

MidiInput::MidiInput(OnMessage on_message, OnConnected on_connected, InputOptions options)
    : state_(std::make_unique<State>()) {
    state_->on_message = std::move(on_message);
    state_->on_connected = std::move(on_connected);
    state_->options = options;
}

MidiInput::~MidiInput() { close(); }

Result<void> MidiInput::open(const std::string& id) {
    close();
    {
        std::lock_guard turn(state_->client_mutex);
        auto opened = state_->listen_to(id);
        if (!opened) return fail(opened.error());
        std::lock_guard lock(state_->mutex);
        state_->client = std::move(opened.value());
        state_->port = MidiPort{id, name_of(id)};
        state_->connected = true;
    }
    state_->watcher = std::thread([s = state_.get()] { s->watch(); });
    return {};
}

void MidiInput::close() {
    // The watcher first: it may be reconnecting, and takes client_mutex to do so.
    state_->stop_watcher();
    std::lock_guard turn(state_->client_mutex);
    state_->drop_client();
    std::lock_guard lock(state_->mutex);
    state_->port.reset();
}

std::optional<MidiPort> MidiInput::current() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

bool MidiInput::connected() const {
    std::lock_guard lock(state_->mutex);
    return state_->port.has_value() && state_->connected;
}

InputStats MidiInput::stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->stats;
}

}  // namespace orb::midi
