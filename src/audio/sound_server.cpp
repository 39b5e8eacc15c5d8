/*
 * Keeps one shared connection to the PulseAudio server and a generation counter that moves on when
 * the set of sinks, sources or defaults changes. A threaded mainloop runs the callbacks; other
 * threads take its lock, start a query and sleep in wait_on_loop until a callback signals.
 * Subscription events start looks whose answers are compared with the remembered devices, and
 * checks_pending_ counts the looks still open, so settled_generation() can wait for them before
 * reading the counter. get() hands out the connection and replaces it once it has died or
 * PULSE_SERVER has changed.
 */
#include "audio/sound_server.h"

#include <cstdlib>
#include <mutex>

#include "logging/logger.h"

namespace orb::audio {

namespace {

constexpr const char* kClientName = "Orbelune Design";
constexpr const char* kThreadName = "orb-pulse";
// A server that has not answered by then is taken as gone.
constexpr std::chrono::milliseconds kConnectTime{1500};
constexpr std::chrono::milliseconds kQueryTime{1000};

constexpr const char* kLostText =
    "The connection to the sound server was lost; sound plays again once it answers";
constexpr const char* kBackText = "Connected to the sound server again";

// Read anew at each call, so get() notices when the variable changes while the process runs.
std::string current_address() {
    const char* env = std::getenv("PULSE_SERVER");
    return env ? env : "";
}

// Waits on the mainloop (lock held) until `done()` or `timeout` passes.
// The timer wakes the waiter even when the server never answers.
template <class Done>
bool wait_on_loop(pa_threaded_mainloop* loop, pa_context* context, std::chrono::milliseconds timeout, Done done) {
    // The caller must hold the mainloop lock and must not be the mainloop thread itself, which
    // would then wait for its own signal. An already true condition returns here without making a
    // timer.
    if (done()) return true;
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired = false;
    } timer{loop};
    // The deadline is in microseconds: a timeout of 1500 ms becomes now plus 1,500,000.
    pa_time_event* event = pa_context_rttime_new(
        context, pa_rtclock_now() + pa_usec_t(timeout.count()) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
            auto* t = static_cast<Timer*>(user);
            t->fired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    // Without a timer the wait below could last forever, so the condition is answered as it stands
    // now.
    if (!event) return done();
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop);
    // The timer event points at `timer` on this stack frame, so it has to be freed before
    // returning, whether it fired or not.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    api->time_free(event);
    // Asked again rather than returning !fired: the condition may have come true in the same
    // wake-up as the timer.
    return done();
}

}  // namespace

// The watch's callbacks, on the mainloop thread with the lock held.
struct SoundServer::Callbacks {
    static void on_state(pa_context* c, void* user) {
        auto* self = static_cast<SoundServer*>(user);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The exchange lets a loss count once, even if both FAILED and TERMINATED arrive.
            // While connect() is still waiting, alive_ is not yet set, so a refused connection
            // does not move the generation.
            if (self->alive_.exchange(false)) self->changed();
            break;
        default: break;
        }
        // Every state change wakes the waiters, since connect() waits for READY through this
        // signal.
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }

    // A sink or source as the host would see it: unknown ones and changed
    // descriptions or channel counts move the generation on.
    static void note(SoundServer* self, uint32_t index, bool sink, const char* description, unsigned channels,
                     bool first_look) {
        std::string text = description ? description : "";
        for (auto& k : self->known_) {
            // Sinks and sources are numbered separately, so sink 3 and source 3 are different
            // devices and the index alone is not a key.
            if (k.index != index || k.sink != sink) continue;
            if (k.description != text || k.channels != channels) {
                k.description = std::move(text);
                k.channels = channels;
                self->changed();
            }
            return;
        }
        self->known_.push_back({index, sink, std::move(text), channels});
        // Devices found by the snapshot at connection time are only remembered. One that turns up
        // later moves the generation on by one.
        if (!first_look) self->changed();
    }

    // Travels through the server query as its user pointer. It is allocated per look and freed
    // either by done() or by the starter when the query could not be sent.
    struct Look {
        SoundServer* self;
        bool first_look;  // the snapshot at connection time, not a change
    };

    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* look = static_cast<Look*>(user);
        // The callback runs once per device with eol 0, then a last time with eol nonzero, for the
        // end of the list or an error. Only that last call closes the look, so a list of two sinks
        // gives two notes and one done().
        if (eol == 0 && info) {
            note(look->self, info->index, true, pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION),
                 info->sample_spec.channels, look->first_look);
            return;
        }
        done(look);
    }
    static void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* look = static_cast<Look*>(user);
        if (eol == 0 && info) {
            note(look->self, info->index, false, pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION),
                 info->sample_spec.channels, look->first_look);
            return;
        }
        done(look);
    }
    static void on_server(pa_context*, const pa_server_info* info, void* user) {
        auto* look = static_cast<Look*>(user);
        SoundServer* self = look->self;
        // A missing answer or name is stored as an empty string, so losing a default that was
        // known before also counts as a change.
        std::string sink = info && info->default_sink_name ? info->default_sink_name : "";
        std::string source = info && info->default_source_name ? info->default_source_name : "";
        if (sink != self->default_sink_ || source != self->default_source_) {
            self->default_sink_ = std::move(sink);
            self->default_source_ = std::move(source);
            if (!look->first_look) self->changed();
        }
        done(look);
    }
    static void done(Look* look) {
        // Runs after any changed() of the same look, so whoever sees the count reach zero also
        // sees the new generation.
        --look->self->checks_pending_;
        pa_threaded_mainloop_signal(look->self->mainloop_, 0);
        delete look;
    }

    // Starts one look; its answer arrives later on this thread.
    static void look(SoundServer* self, pa_operation* (*start)(SoundServer*, Look*), bool first_look) {
        // Needs the mainloop lock: connect() calls this from its own thread, on_event from the
        // mainloop thread.
        auto* l = new Look{self, first_look};
        ++self->checks_pending_;
        if (pa_operation* op = start(self, l)) {
            // Gives up only our reference; the query goes on and still calls back.
            pa_operation_unref(op);
        } else {
            // Asking failed: the device set may have changed unseen.
            --self->checks_pending_;
            delete l;
            self->changed();
        }
    }
    static pa_operation* all_sinks(SoundServer* s, Look* l) { return pa_context_get_sink_info_list(s->context_, on_sink, l); }
    static pa_operation* all_sources(SoundServer* s, Look* l) {
        return pa_context_get_source_info_list(s->context_, on_source, l);
    }
    static pa_operation* server(SoundServer* s, Look* l) { return pa_context_get_server_info(s->context_, on_server, l); }

    static void on_event(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* user) {
        auto* self = static_cast<SoundServer*>(user);
        const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) return look(self, server, false);
        const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
        if (!sink && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
        if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // No query is needed for a removed device. Dropping the entry also means that a later
            // device with the same index is noted as new.
            std::erase_if(self->known_, [&](const Known& k) { return k.index == index && k.sink == sink; });
            return self->changed();
        }
        // New devices and changed ones are looked at; sinks change state
        // whenever a stream starts or stops, which leaves the list as it was.
        auto* l = new Look{self, false};
        ++self->checks_pending_;
        pa_operation* op = sink ? pa_context_get_sink_info_by_index(c, index, on_sink, l)
                                : pa_context_get_source_info_by_index(c, index, on_source, l);
        if (op) {
            pa_operation_unref(op);
        } else {
            --self->checks_pending_;
            delete l;
            self->changed();
        }
    }
};

// Call with the mainloop lock held. The signal lets waiting threads test their conditions again.
void SoundServer::changed() {
    generation_.fetch_add(1);
    pa_threaded_mainloop_signal(mainloop_, 0);
}

// On false the members made so far are left in place, and the destructor releases them. The
// timeout applies to each of the two waits, so a call with 1500 ms can take about 3000 ms.
bool SoundServer::connect(std::chrono::milliseconds timeout) {
    address_ = current_address();
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), kClientName);
    if (!context_) return false;
    pa_threaded_mainloop_set_name(mainloop_, kThreadName);
    pa_context_set_state_callback(context_, &Callbacks::on_state, this);
    pa_context_set_subscribe_callback(context_, &Callbacks::on_event, this);

    // Taken before the thread starts, so no callback runs until the wait below releases the lock.
    pa_threaded_mainloop_lock(mainloop_);
    auto unlock = [&] { pa_threaded_mainloop_unlock(mainloop_); };
    // A null server name lets the library pick the address itself, including from PULSE_SERVER.
    // NOAUTOSPAWN keeps it from launching a server when none is running.
    if (pa_threaded_mainloop_start(mainloop_) < 0 ||
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        unlock();
        return false;
    }
    auto settled = [&] {
        auto s = pa_context_get_state(context_);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    };
    if (!wait_on_loop(mainloop_, context_, timeout, settled) || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        unlock();
        return false;
    }
    // Watch first, then look: a change in between is seen twice, never missed.
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(op);
    else {
        unlock();
        return false;
    }
    // Set before the looks, because the wait for them gives up as soon as alive_ is false.
    alive_ = true;
    Callbacks::look(this, &Callbacks::server, true);
    Callbacks::look(this, &Callbacks::all_sinks, true);
    Callbacks::look(this, &Callbacks::all_sources, true);
    // Three looks are open here, so the count falls from 3 to 0 as the answers end. A lost
    // connection ends the wait too, as those answers may then never come.
    bool looked = wait_on_loop(mainloop_, context_, timeout, [&] { return checks_pending_ == 0 || !alive_; });
    unlock();
    return looked && alive_;
}

SoundServer::~SoundServer() {
    if (!mainloop_) return;
    // The thread is stopped first, without the lock held, so that no callback runs during the
    // teardown. The callbacks are then cleared because disconnecting changes the state and would
    // otherwise call on_state on an object being destroyed.
    pa_threaded_mainloop_stop(mainloop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(mainloop_);
}

std::shared_ptr<SoundServer> SoundServer::get() {
    static std::mutex mutex;
    // Leaked on purpose: a session thread may still use it while the process exits.
    static auto* slot = new std::shared_ptr<SoundServer>;
    // Set from the moment a connection is found broken until one works again,
    // so the log says each once, whatever the number of sessions asking.
    static bool lost = false;
    // Held through the whole connection attempt, so simultaneous callers share one new connection
    // and wait for it.
    std::lock_guard lock(mutex);
    const std::string address = current_address();
    if (*slot && (*slot)->alive() && (*slot)->address_ == address) return *slot;
    if (*slot && !(*slot)->alive() && !lost) {
        lost = true;
        ORB_LOG_WARN(kAudioLogTarget, kLostText);
    }
    // Drops only this reference; a session still holding the old server keeps it alive until it
    // lets go.
    slot->reset();
    std::shared_ptr<SoundServer> server(new SoundServer);
    // The slot stays empty after a failure, so the next call tries again, and `lost` keeps its
    // value, so the warning is not repeated.
    if (!server->connect(kConnectTime)) return nullptr;
    if (lost) ORB_LOG_INFO(kAudioLogTarget, kBackText);
    lost = false;
    *slot = server;
    return server;
}

bool SoundServer::wait_locked(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    return orb::audio::wait_on_loop(mainloop_, context_, timeout, done);
}

// Gives no value when looks are still open after `settle` or the connection is gone, so a caller
// cannot mistake an outdated number for a current one.
std::optional<uint64_t> SoundServer::settled_generation(std::chrono::milliseconds settle) {
    pa_threaded_mainloop_lock(mainloop_);
    bool settled = wait_on_loop(mainloop_, context_, settle, [&] { return checks_pending_ == 0 || !alive_; });
    std::optional<uint64_t> out;
    if (settled && alive_) out = generation_.load();
    pa_threaded_mainloop_unlock(mainloop_);
    return out;
}

std::optional<std::vector<ServerSink>> SoundServer::sinks() {
    struct Listing {
        pa_threaded_mainloop* loop = nullptr;
        std::vector<ServerSink> sinks;
        bool done = false, failed = false;
    } listing;
    listing.loop = mainloop_;
    pa_threaded_mainloop_lock(mainloop_);
    pa_operation* op = alive_ ? pa_context_get_sink_info_list(
                                    context_,
                                    [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                                        auto* l = static_cast<Listing*>(user);
                                        if (eol == 0 && info) {
                                            const char* d = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION);
                                            l->sinks.push_back({info->index, info->name ? info->name : "", d ? d : "",
                                                                info->sample_spec.channels, info->sample_spec.rate});
                                            return;
                                        }
                                        l->failed = eol < 0;
                                        // Set on failure as well, so an error ends the wait at
                                        // once instead of running into the timeout.
                                        l->done = true;
                                        pa_threaded_mainloop_signal(l->loop, 0);
                                    },
                                    &listing)
                              : nullptr;
    bool answered = false;
    if (op) {
        // A lost connection ends the wait but is no answer, hence the second test of listing.done.
        answered = wait_on_loop(mainloop_, context_, kQueryTime, [&] { return listing.done || !alive_; }) && listing.done;
        // A late answer must not reach the listing on our stack.
        if (!answered) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    // No value means the server could not be asked; an empty list means it answered and has no
    // sinks.
    if (!answered || listing.failed) return std::nullopt;
    // The move is spelled out because a member of a local object is not moved implicitly on
    // return.
    return std::move(listing.sinks);
}

}  // namespace orb::audio
