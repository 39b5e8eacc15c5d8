// Discovery against the machine's real facilities: a private PulseAudio with
// null sinks as the audio host, libserialport as it finds the ports here.
#include <utility>  // before asio, for g++ 12 coroutines

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "audio/audio_host.h"
#include "hardware/hardware.h"
#include "hardware/test_support/pulse_fixture.h"

namespace orb::hardware {
namespace {

using Json = nlohmann::json;
using namespace orb::audio;  // the audio device layer discovery lists from

struct Scan {
    Json devices;
    std::chrono::steady_clock::duration took;
};

// Runs the real command on a small runtime of its own, `n` calls at once.
std::vector<Scan> scan(int n = 1) {
    boost::asio::io_context io;
    std::vector<std::future<Scan>> futures;
    for (int i = 0; i < n; ++i) {
        auto promise = std::make_shared<std::promise<Scan>>();
        futures.push_back(promise->get_future());
        auto started = std::chrono::steady_clock::now();
        boost::asio::co_spawn(io, get_available_hardware(), [promise, started](std::exception_ptr ep, bridge::Answer a) {
            if (ep) return promise->set_exception(ep);
            if (a.failed()) return promise->set_exception(std::make_exception_ptr(std::runtime_error(a.error())));
            promise->set_value({a.value(), std::chrono::steady_clock::now() - started});
        });
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
    for (auto& t : threads) t.join();
    std::vector<Scan> out;
    for (auto& f : futures) out.push_back(f.get());
    return out;
}

void expect_ends_with_samples(const Json& devices) {
    ASSERT_TRUE(devices.is_array());
    ASSERT_GE(devices.size(), 4u);
    const char* ids[] = {"dmx-sim-1", "dmx-loop-1", "midi-sim-1", "video-sim-1"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(devices[devices.size() - 4 + i]["id"], ids[i]);
    for (const auto& d : devices) EXPECT_EQ(d["connected"], true) << d.dump();
}

std::vector<std::pair<std::string, std::string>> outputs_of(const Json& devices) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& d : devices)
        if (d["id"].get<std::string>().starts_with(kAudioOutIdPrefix)) out.emplace_back(d["id"], d["name"]);
    return out;
}

TEST(HardwareOnThisMachine, NullSinksAreListedAndFoundAgainByTheirIds) {
    orb::testing::PrivatePulse pulse(std::vector<orb::testing::PulseSink>{{"orb_a", "OrbNullA"}, {"orb_b", "OrbNullB"}});
    ASSERT_TRUE(pulse.started()) << pulse.error();
    pulse.use_in_this_process();

    auto result = scan().front();
    expect_ends_with_samples(result.devices);
    auto outputs = outputs_of(result.devices);
    std::vector<std::string> names;
    for (const auto& [id, name] : outputs) names.push_back(name);
    EXPECT_NE(std::find(names.begin(), names.end(), "OrbNullA"), names.end()) << result.devices.dump(1);
    EXPECT_NE(std::find(names.begin(), names.end(), "OrbNullB"), names.end()) << result.devices.dump(1);
    // Each sink's monitor is an input of the server.
    bool monitor_listed = false;
    for (const auto& d : result.devices)
        if (d["id"].get<std::string>().starts_with(kAudioInIdPrefix) && d["name"] == "Monitor of OrbNullA (Input)")
            monitor_listed = true;
    EXPECT_TRUE(monitor_listed) << result.devices.dump(1);

    // Playback's way back from an id lands on the device discovery named.
    auto host = open_audio_host();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->getCurrentApi(), RtAudio::LINUX_PULSE);
    for (const auto& [id, name] : outputs) {
        auto found = find_output(*host, id);
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(found->info.name, name) << id;
        EXPECT_GT(found->info.outputChannels, 0u);
    }
    EXPECT_FALSE(find_output(*host, kAudioOutIdPrefix + std::to_string(outputs.size())));
    EXPECT_FALSE(find_output(*host, "audio-in-0"));

    // And a stream opens there.
    auto target = find_output(*host, outputs.front().first);
    ASSERT_TRUE(target);
    RtAudio::StreamParameters params;
    params.deviceId = target->device_index;
    params.nChannels = 2;
    unsigned frames = 256;
    auto silence = [](void* out, void*, unsigned n, double, RtAudioStreamStatus, void*) {
        std::fill_n(static_cast<float*>(out), n * 2, 0.0f);
        return 0;
    };
    ASSERT_NO_THROW(host->openStream(&params, nullptr, RTAUDIO_FLOAT32, 48000, &frames, silence, nullptr, nullptr,
                                     log_rtaudio_error));
    host->startStream();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host->stopStream();
    host->closeStream();
}

bool lists_output(const std::vector<HostAudioDevice>& devices, const std::string& name) {
    for (const auto& d : devices)
        if (d.has_output && d.name == name) return true;
    return false;
}

bool lists_any_null_sink(const std::vector<HostAudioDevice>& devices) {
    for (const auto& d : devices)
        if (d.name && d.name->find("OrbNull") != std::string::npos) return true;
    return false;
}

// RtAudio keeps the server's devices for the whole process and falls over
// when they all go at once; each rescan must still show the server as it is.
TEST(HardwareOnThisMachine, RescansFollowTheServerWithoutCrashing) {
    auto pulse = std::make_unique<orb::testing::PrivatePulse>(std::vector<orb::testing::PulseSink>{{"orb_a", "OrbNullA"}});
    ASSERT_TRUE(pulse->started()) << pulse->error();
    pulse->use_in_this_process();
    EXPECT_TRUE(lists_output(list_audio_host_devices(), "OrbNullA"));

    // The server answers but has no device left (it unloads a module a moment
    // after saying so: wait for that, the race itself is not what is tested).
    ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
    for (int i = 0; i < 100 && std::system("test -z \"$(pactl list short sinks)\"") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(lists_any_null_sink(list_audio_host_devices()));

    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=orb_c "
                          "sink_properties=device.description=OrbNullC >/dev/null"),
              0);
    auto devices = list_audio_host_devices();
    EXPECT_TRUE(lists_output(devices, "OrbNullC"));
    EXPECT_FALSE(lists_output(devices, "OrbNullA"));

    // The server goes away.
    pulse.reset();
    EXPECT_FALSE(lists_any_null_sink(list_audio_host_devices()));
}

// Whether playback's lookup (which keeps the last enumeration while the
// server reports no change) finds, for every output id, the device a fresh
// enumeration numbers so, and plays it straight on a sink of that name.
// Empty when it does; else what differs.
std::string playback_disagrees_with_a_fresh_enumeration() {
    auto host = open_audio_host();
    if (!host || host->getCurrentApi() != RtAudio::LINUX_PULSE) return "no PulseAudio host";
    auto devices = host_devices(*host);
    for (unsigned n = 0;; ++n) {
        const std::string id = kAudioOutIdPrefix + std::to_string(n);
        auto position = position_of_output(devices, n);
        auto target = find_playback_target(id);
        if (!position) return target ? id + " is found but no longer listed" : "";
        if (!devices[*position].name) continue;
        const std::string& name = *devices[*position].name;
        if (!target) return id + " (" + name + ") is not found";
        if (target->info.name != name) return id + " is " + target->info.name + ", not " + name;
        if (!target->server) return id + " does not play on the sound server directly";
        auto sinks = target->server->sinks();
        if (!sinks) return "the server does not list its sinks";
        auto sink = std::find_if(sinks->begin(), sinks->end(), [&](const ServerSink& s) { return s.name == target->sink; });
        if (sink == sinks->end() || sink->description != name) return id + " plays on sink " + target->sink;
    }
}

void expect_playback_follows(const std::string& after) {
    // Change reports reach the process a moment after pactl returns.
    std::string why;
    for (int i = 0; i < 100; ++i) {
        why = playback_disagrees_with_a_fresh_enumeration();
        if (why.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "after " << after << ": " << why;
}

int run(const std::string& command) { return std::system((command + " >/dev/null").c_str()); }

TEST(HardwareOnThisMachine, PlaybackKeepsNoDeviceListTheServerHasChanged) {
    orb::testing::PrivatePulse pulse(std::vector<orb::testing::PulseSink>{{"orb_a", "OrbNullA"}, {"orb_b", "OrbNullB"}});
    ASSERT_TRUE(pulse.started()) << pulse.error();
    pulse.use_in_this_process();
    list_audio_host_devices();  // a scan, which playback then keeps
    expect_playback_follows("a scan");

    ASSERT_EQ(run("pactl load-module module-null-sink sink_name=orb_c sink_properties=device.description=OrbNullC"), 0);
    expect_playback_follows("a sink was added");
    // The host lists the default sink first.
    ASSERT_EQ(run("pactl set-default-sink orb_c"), 0);
    expect_playback_follows("the default sink changed");
    // Renaming a sink takes the server's command-line interface.
    ASSERT_EQ(run("pactl load-module module-cli-protocol-unix"), 0);
    const std::string pacmd = "PULSE_RUNTIME_PATH=" + pulse.folder() + "/run pacmd update-sink-proplist ";
    ASSERT_EQ(run(pacmd + "orb_b device.description=OrbNullRenamed"), 0);
    expect_playback_follows("a sink was renamed");
    // Two sinks of one name are one device to the host, playing on the later one.
    ASSERT_EQ(run(pacmd + "orb_a device.description=OrbNullC"), 0);
    expect_playback_follows("two sinks share a name");
    ASSERT_EQ(run("pactl unload-module $(pactl list short modules | grep sink_name=orb_c | cut -f1)"), 0);
    expect_playback_follows("a sink was removed");
}

TEST(HardwareOnThisMachine, RealCommandAnswersAtLeastTheSamplesAfterTheDelay) {
    // Whatever this machine has: no server here, so RtAudio falls back to ALSA.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/orb-no-server", 1);
    auto results = scan(3);
    ::unsetenv("PULSE_SERVER");
    for (const auto& r : results) {
        expect_ends_with_samples(r.devices);
        EXPECT_GE(r.took, kScanDelay);
        // Nothing on the list comes from a sound server that is not there.
        for (const auto& [id, name] : outputs_of(r.devices)) EXPECT_EQ(name.find("OrbNull"), std::string::npos) << r.devices.dump(1);
    }
    // Overlapping scans of an unchanged machine agree.
    EXPECT_EQ(results[0].devices, results[1].devices);
    EXPECT_EQ(results[1].devices, results[2].devices);
}

}  // namespace
}  // namespace orb::hardware
