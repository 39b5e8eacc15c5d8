#include "audio/audio_host.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <charconv>

#include "logging/logger.h"

namespace orb::audio {

namespace {

constexpr const char* kClientName = "Orbelune Design";
// A server that has not answered by then is taken as gone.
constexpr std::chrono::milliseconds kServerAnswerTime{1500};

// What the sound server itself says, asked directly. Nothing when no server
// answers. Never starts a server.
struct ServerView {
    unsigned devices = 0;        // sinks and sources
    bool has_defaults = false;   // a default sink and a default source are named
};

std::optional<ServerView> ask_sound_server() {
    struct Probe {
        ServerView view;
        int replies_pending = 0;
        bool failed = false;
        bool done = false;
        void reply_done() { done = --replies_pending == 0; }
        void fail() { failed = done = true; }
    } probe;

    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
    if (!context) {
        pa_mainloop_free(loop);
        return std::nullopt;
    }

    pa_server_info_cb_t on_server = [](pa_context*, const pa_server_info* info, void* user) {
        auto* p = static_cast<Probe*>(user);
        p->view.has_defaults = info && info->default_sink_name && info->default_source_name;
        p->reply_done();
    };
    pa_sink_info_cb_t on_sink = [](pa_context*, const pa_sink_info*, int eol, void* user) {
        auto* p = static_cast<Probe*>(user);
        if (eol < 0) p->fail();
        else if (eol > 0) p->reply_done();
        else ++p->view.devices;
    };
    pa_source_info_cb_t on_source = [](pa_context*, const pa_source_info*, int eol, void* user) {
        auto* p = static_cast<Probe*>(user);
        if (eol < 0) p->fail();
        else if (eol > 0) p->reply_done();
        else ++p->view.devices;
    };
    struct Callbacks {
        Probe* probe;
        pa_server_info_cb_t server;
        pa_sink_info_cb_t sink;
        pa_source_info_cb_t source;
    } callbacks{&probe, on_server, on_sink, on_source};

    pa_context_set_state_callback(
        context,
        [](pa_context* c, void* user) {
            auto* cb = static_cast<Callbacks*>(user);
            switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                cb->probe->replies_pending = 3;
                for (pa_operation* op : {pa_context_get_server_info(c, cb->server, cb->probe),
                                         pa_context_get_sink_info_list(c, cb->sink, cb->probe),
                                         pa_context_get_source_info_list(c, cb->source, cb->probe)}) {
                    if (op) pa_operation_unref(op);
                    else cb->probe->fail();
                }
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: cb->probe->fail(); break;
            default: break;
            }
        },
        &callbacks);

    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) probe.fail();
    const auto deadline = std::chrono::steady_clock::now() + kServerAnswerTime;
    while (!probe.done) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
            probe.fail();
            break;
        }
    }
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (probe.failed) return std::nullopt;
    return probe.view;
}

std::unique_ptr<RtAudio> try_open(RtAudio::Api api) {
    try {
        auto host = std::make_unique<RtAudio>(api);
        // RtAudio falls back to another API when asked for one it was built without.
        if (host->getCurrentApi() != api) return nullptr;
        host->showWarnings(false);
        return host;
    } catch (const RtAudioError& e) {
        log_rtaudio_error(e.getType(), e.getMessage());
    } catch (const std::exception& e) {
        log_rtaudio_error(RtAudioError::UNSPECIFIED, e.what());
    }
    return nullptr;
}

unsigned device_count(RtAudio& host) {
    try {
        return host.getDeviceCount();
    } catch (const RtAudioError& e) {
        log_rtaudio_error(e.getType(), e.getMessage());
    }
    return 0;
}

std::vector<HostAudioDevice> host_devices_locked(RtAudio& host, std::vector<RtAudio::DeviceInfo>* infos) {
    std::vector<HostAudioDevice> out;
    try {
        unsigned count = host.getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info = host.getDeviceInfo(i);
            HostAudioDevice d;
            d.has_output = info.outputChannels > 0;
            d.has_input = info.inputChannels > 0;
            // RtAudio reads a device's name last, once probing it worked.
            if (info.probed) d.name = info.name;
            out.push_back(std::move(d));
            if (infos) infos->push_back(std::move(info));
        }
    } catch (const RtAudioError& e) {
        log_rtaudio_error(e.getType(), e.getMessage());
        out.clear();
        if (infos) infos->clear();
    }
    return out;
}

}  // namespace

std::mutex& audio_host_mutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<RtAudio> open_audio_host() {
    std::lock_guard lock(audio_host_mutex());
#if defined(__linux__)
    // A server that answers but has no device at all is no use to play on;
    // RtAudio's own count cannot tell us, its list outlives the server. And
    // RtAudio reads the default sink's and source's names without checking
    // that there are any.
    auto server = ask_sound_server();
    if (server && server->devices > 0 && server->has_defaults) {
        if (auto pulse = try_open(RtAudio::LINUX_PULSE); pulse && device_count(*pulse) > 0) return pulse;
    }
    return try_open(RtAudio::LINUX_ALSA);
#else
    return try_open(RtAudio::UNSPECIFIED);
#endif
}

std::vector<HostAudioDevice> host_devices(RtAudio& host) {
    std::lock_guard lock(audio_host_mutex());
    return host_devices_locked(host, nullptr);
}

namespace {

// One enumeration of the host, as playback keeps it.
struct Enumeration {
    std::vector<HostAudioDevice> devices;
    std::vector<RtAudio::DeviceInfo> infos;
    std::vector<std::string> sinks;       // per device; only from the sound server
    std::shared_ptr<SoundServer> server;  // set when the server vouches for it
    uint64_t generation = 0;              // the server's, when it was made
};

struct EnumerationCache {
    std::mutex mutex;
    std::shared_ptr<const Enumeration> last;
};
// Leaked on purpose: a session thread may still look a device up while the
// process exits. It mirrors the host, which is one per process too.
EnumerationCache& enumeration_cache() {
    static auto* cache = new EnumerationCache;
    return *cache;
}

// Enumerates afresh; keeps the result for playback when the sound server
// reported no change while it was made. `host` receives the RtAudio object
// the device numbers belong to.
std::shared_ptr<const Enumeration> enumerate(std::shared_ptr<RtAudio>* host_out) {
    auto e = std::make_shared<Enumeration>();
    auto server = SoundServer::get();
    std::optional<uint64_t> before = server ? server->settled_generation() : std::nullopt;
    std::shared_ptr<RtAudio> host = open_audio_host();
    if (!host) return e;
    {
        std::lock_guard lock(audio_host_mutex());
        e->devices = host_devices_locked(*host, &e->infos);
    }
    if (server && before && host->getCurrentApi() == RtAudio::LINUX_PULSE) {
        const uint64_t generation = *before;
        if (auto sinks = server->sinks()) {
            e->sinks = sinks_of_devices(e->infos, *sinks);
            if (server->settled_generation() == generation) {
                e->server = server;
                e->generation = generation;
                auto& cache = enumeration_cache();
                std::lock_guard lock(cache.mutex);
                cache.last = e;
            }
        }
    }
    if (host_out) *host_out = std::move(host);
    return e;
}

// The kept enumeration, while the server it came from reports no change.
std::shared_ptr<const Enumeration> kept_enumeration() {
    auto server = SoundServer::get();
    if (!server) return nullptr;
    auto generation = server->settled_generation();
    if (!generation) return nullptr;
    auto& cache = enumeration_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.last && cache.last->server == server && cache.last->generation == *generation) return cache.last;
    return nullptr;
}

}  // namespace

// A scan always asks the host, and leaves its answer for playback.
std::vector<HostAudioDevice> list_audio_host_devices() { return enumerate(nullptr)->devices; }

std::vector<std::string> sinks_of_devices(const std::vector<RtAudio::DeviceInfo>& devices,
                                          const std::vector<ServerSink>& sinks) {
    std::vector<std::string> out(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].outputChannels == 0) continue;
        for (const auto& sink : sinks)
            if (sink.description == devices[i].name) out[i] = sink.name;
    }
    return out;
}

std::optional<PlaybackTarget> find_playback_target(std::string_view device_id) {
    auto n = parse_device_index(device_id, kAudioOutIdPrefix);
    if (!n) return std::nullopt;
    auto lookup = [&](const Enumeration& e) -> std::optional<size_t> {
        auto position = position_of_output(e.devices, *n);
        if (!position || !e.devices[*position].name) return std::nullopt;
        return position;
    };
    // The quick way: the kept list, and a sink the server plays directly.
    if (auto kept = kept_enumeration()) {
        auto position = lookup(*kept);
        if (!position) return std::nullopt;
        if (!kept->sinks[*position].empty())
            return PlaybackTarget{unsigned(*position), kept->infos[*position], kept->server, kept->sinks[*position], nullptr};
    }
    std::shared_ptr<RtAudio> host;
    auto fresh = enumerate(&host);
    auto position = lookup(*fresh);
    if (!position) return std::nullopt;
    PlaybackTarget target{unsigned(*position), fresh->infos[*position], nullptr, {}, nullptr};
    if (fresh->server && !fresh->sinks[*position].empty()) {
        target.server = fresh->server;
        target.sink = fresh->sinks[*position];
    } else {
        target.host = std::move(host);
    }
    return target;
}

std::optional<unsigned> parse_device_index(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix)) return std::nullopt;
    std::string_view digits = id.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<size_t> position_of_output(const std::vector<HostAudioDevice>& devices, unsigned n) {
    unsigned seen = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].has_output) continue;
        if (seen++ == n) return i;
    }
    return std::nullopt;
}

std::optional<HostOutput> find_output(RtAudio& host, std::string_view device_id) {
    auto n = parse_device_index(device_id, kAudioOutIdPrefix);
    if (!n) return std::nullopt;
    std::vector<RtAudio::DeviceInfo> infos;
    std::vector<HostAudioDevice> devices;
    {
        std::lock_guard lock(audio_host_mutex());
        devices = host_devices_locked(host, &infos);
    }
    auto position = position_of_output(devices, *n);
    if (!position || !devices[*position].name) return std::nullopt;
    return HostOutput{static_cast<unsigned>(*position), std::move(infos[*position])};
}

void log_rtaudio_error(RtAudioError::Type type, const std::string& text) {
    using logging::Level;
    Level level = Level::error;
    switch (type) {
    case RtAudioError::WARNING:
    case RtAudioError::DEBUG_WARNING: level = Level::warn; break;
    default: break;
    }
    logging::log(level, kRtAudioTarget, text);
}

}  // namespace orb::audio
