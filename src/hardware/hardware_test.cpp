/*
 * Exercises the device list rules and the discovery command with invented devices instead of
 * hardware. The first tests pass made-up enumerations to build_device_list() and compare the
 * answer with lists put together by small builders and listed(), which adds the fixed tail.
 * Another test checks that ids from such a list lead back to the host position they came from. The
 * command tests wrap fakes in DiscoverySources and spawn the coroutine through start_scan(). They
 * must call io.run() before reading a future, because nothing completes until then and get() would
 * block.
 */
#include "hardware/hardware.h"

#include <atomic>
#include <utility>  // before asio, for g++ 12 coroutines

#include <chrono>
#include <future>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "audio/audio_host.h"

namespace orb::hardware {
namespace {

using T = SerialTransport;
using namespace orb::audio;  // the audio device layer discovery lists from

// A null name becomes an empty optional, which stands for a device whose name could not be read.
// The two flags are output, then input.
HostAudioDevice out(const char* name) { return {name ? std::optional<std::string>(name) : std::nullopt, true, false}; }
HostAudioDevice in(const char* name) { return {name ? std::optional<std::string>(name) : std::nullopt, false, true}; }
HostAudioDevice both(const char* name) { return {name ? std::optional<std::string>(name) : std::nullopt, true, true}; }
// Unlike the builders above, this one needs a real name: a std::string cannot be made from a null
// pointer.
HostAudioDevice neither(const char* name) { return {std::string(name), false, false}; }

Device audio(std::string id, std::string name) { return {std::move(id), std::move(name), true, Capability::audio}; }
// The prefix and name are written out rather than taken from the header's constants, so a changed
// constant shows up as a failing test.
Device serial(std::string path) { return {"serial-" + path, "Enttec DMX USB Pro", true, Capability::dmx}; }

// The list as discovery answers it: the machine's audio devices and serial
// ports, the two network outputs, the MIDI inputs, then the four samples.
std::vector<Device> listed(std::vector<Device> devices, const std::vector<Device>& midi = {}) {
    // The pushes below follow the expected order exactly, since vectors compare element by
    // element. They happen for an empty input too, so even a machine without devices yields six
    // entries.
    devices.push_back({"artnet", "Art-Net", true, Capability::dmx});
    devices.push_back({"sacn", "sACN (E1.31)", true, Capability::dmx});
    devices.insert(devices.end(), midi.begin(), midi.end());
    devices.push_back({"dmx-sim-1", "DMX sample", true, Capability::dmx});
    devices.push_back({"dmx-loop-1", "DMX loop sample", true, Capability::dmx});
    devices.push_back({"midi-sim-1", "Akai APC40 mkII (MIDI in)", true, Capability::midi});
    devices.push_back({"video-sim-1", "Blackmagic DeckLink Duo 2 (SDI X)", true, Capability::video});
    return devices;
}

// Indented JSON for failure messages, because googletest has no readable form for a Device.
std::string describe(const std::vector<Device>& devices) { return to_json(devices).dump(1); }

TEST(DeviceList, OrderingAndFilteringRules) {
    struct Case {
        const char* name;
        std::vector<HostAudioDevice> audio;
        std::vector<SerialPortInfo> serial;
        std::vector<Device> expected;
    };
    // Indexes can be traced through the Mic, Speakers, Dummy, Card case. Speakers takes output 0
    // and Card output 1; then Mic takes input 0 and Card input 1. Dummy has neither direction and
    // uses up no index. In the unreadable name case the nameless output takes 0 without being
    // listed, so Speakers becomes audio-out-1.
    const Case cases[] = {
        {"no hardware at all gives the network outputs and the four samples", {}, {}, listed({})},
        {"unreadable name uses up its index",
         {out(nullptr), out("Speakers")},
         {},
         listed({audio("audio-out-1", "Speakers")})},
        {"unreadable input uses up an input index only",
         {in(nullptr), in("Line"), out("Speakers")},
         {},
         listed({audio("audio-out-0", "Speakers"), audio("audio-in-1", "Line (Input)")})},
        {"device with inputs and outputs is listed in both groups",
         {both("Interface")},
         {},
         listed({audio("audio-out-0", "Interface"), audio("audio-in-0", "Interface (Input)")})},
        {"indexes are counted per group, outputs before inputs",
         {in("Mic"), out("Speakers"), neither("Dummy"), both("Card")},
         {},
         listed({audio("audio-out-0", "Speakers"), audio("audio-out-1", "Card"), audio("audio-in-0", "Mic (Input)"),
                       audio("audio-in-1", "Card (Input)")})},
        {"dial-in twin is left out, its callout device stays",
         {},
         {{"/dev/tty.usbserial-EN123", T::usb}, {"/dev/cu.usbserial-EN123", T::usb}},
         listed({serial("/dev/cu.usbserial-EN123")})},
        {"only USB ports are offered",
         {},
         {{"/dev/ttyS0", T::native}, {"/dev/cu.Bluetooth-Incoming-Port", T::bluetooth}, {"/dev/ttyX9", T::unknown},
          {"/dev/ttyUSB0", T::usb}},
         listed({serial("/dev/ttyUSB0")})},
        {"any USB serial adapter counts as an interface, in the facility's order",
         {},
         {{"/dev/ttyACM0", T::usb}, {"/dev/cu.modem-cable", T::usb}},
         listed({serial("/dev/ttyACM0"), serial("/dev/cu.modem-cable")})},
        {"a path of just the dial-in prefix is left out", {}, {{"/dev/tty.", T::usb}}, listed({})},
        {"paths that merely start alike stay", {}, {{"/dev/tty", T::usb}, {"/dev/ttyUSB.1", T::usb}},
         listed({serial("/dev/tty"), serial("/dev/ttyUSB.1")})},
        {"full order: outputs, inputs, serial ports, network outputs, samples",
         {both("Card")},
         {{"/dev/ttyUSB0", T::usb}},
         listed({audio("audio-out-0", "Card"), audio("audio-in-0", "Card (Input)"), serial("/dev/ttyUSB0")})},
    };
    for (const auto& c : cases) {
        auto got = build_device_list(c.audio, c.serial);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch. Device equality
        // covers id, name, connected and type.
        EXPECT_EQ(got, c.expected) << c.name << "\ngot: " << describe(got) << "\nexpected: " << describe(c.expected);
        for (const auto& d : got) EXPECT_TRUE(d.connected) << c.name;
    }
}

TEST(DeviceList, JsonFieldsInOrder) {
    Device d{"serial-/dev/ttyUSB0", "Enttec DMX USB Pro", true, Capability::dmx};
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(to_json(d).dump(), R"({"id":"serial-/dev/ttyUSB0","name":"Enttec DMX USB Pro","connected":true,"type":"dmx"})");
    const std::pair<Capability, const char*> types[] = {{Capability::audio, "audio"}, {Capability::video, "video"},
                                                        {Capability::dmx, "dmx"},     {Capability::osc, "osc"},
                                                        {Capability::midi, "midi"}};
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    for (const auto& [type, text] : types) EXPECT_STREQ(capability_text(type), text);
}

TEST(AudioHostIds, ParseAndMapBack) {
    // An index must be plain decimal digits right after the prefix: no sign, leading zero,
    // trailing text or empty number. 99999999999 is rejected because it exceeds a 32-bit unsigned,
    // whose largest value is 4294967295.
    const std::pair<const char*, std::optional<unsigned>> ids[] = {
        {"audio-out-0", 0u},     {"audio-out-12", 12u},   {"audio-out-", std::nullopt},  {"audio-out-01", std::nullopt},
        {"audio-out--1", std::nullopt}, {"audio-out-+1", std::nullopt}, {"audio-out-1x", std::nullopt},
        {"audio-in-1", std::nullopt},   {"audio-out-99999999999", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [id, expected] : ids) EXPECT_EQ(parse_device_index(id, kAudioOutIdPrefix), expected) << id;

    // The way back must agree with the list: "audio-out-1" is the second
    // output even when the first one's name could not be read.
    const std::vector<HostAudioDevice> host = {in("Mic"), out(nullptr), both("Card"), out("Speakers")};
    // Mic at position 0 has no output and is not counted. The nameless device at position 1 is
    // therefore output 0, Card is output 1 and Speakers output 2; output 3 does not exist.
    EXPECT_EQ(position_of_output(host, 0), 1u);
    EXPECT_EQ(position_of_output(host, 1), 2u);
    EXPECT_EQ(position_of_output(host, 2), 3u);
    EXPECT_EQ(position_of_output(host, 3), std::nullopt);
    auto list = build_device_list(host, {});
    for (const auto& d : list) {
        auto n = parse_device_index(d.id, kAudioOutIdPrefix);
        // Inputs, network outputs and samples carry other prefixes, so only audio outputs go on to
        // the round trip.
        if (!n) continue;
        auto position = position_of_output(host, *n);
        ASSERT_TRUE(position);
        // The name can be dereferenced because a device without one never reaches the list. Card
        // matches without the input suffix, as only its output entry gets here.
        EXPECT_EQ(*host[*position].name, d.name);
    }
}

// ---- the command, with fake facilities ----

struct Result {
    bridge::Answer answer;
    std::chrono::steady_clock::duration took;
};

// Queues one command on io and returns at once; the caller has to run io for the future to become
// ready.
std::future<Result> start_scan(boost::asio::io_context& io, DiscoverySources sources) {
    // The promise is shared because the completion handler outlives this function and std::promise
    // cannot be copied.
    auto promise = std::make_shared<std::promise<Result>>();
    // Taken before the spawn, so the measured time includes the whole scan delay.
    auto started = std::chrono::steady_clock::now();
    boost::asio::co_spawn(io, get_available_hardware(std::move(sources)),
                          [promise, started](std::exception_ptr ep, bridge::Answer answer) {
                              if (ep) {
                                  // Hands an escaped exception to the future, so that get()
                                  // rethrows it in the test body.
                                  promise->set_exception(ep);
                                  return;
                              }
                              promise->set_value({std::move(answer), std::chrono::steady_clock::now() - started});
                          });
    return promise->get_future();
}

DiscoverySources fake(std::vector<HostAudioDevice> audio, std::vector<SerialPortInfo> serial,
                      std::vector<midi::MidiPort> midi = {}) {
    // Each lambda owns a copy of its vector, so the fakes stay valid after the arguments are gone
    // and give the same answer on every call.
    return {[audio] { return audio; }, [serial] { return serial; }, [midi] { return midi; }};
}

TEST(GetAvailableHardware, WaitsWithoutHoldingItsThread) {
    boost::asio::io_context io;  // one thread only
    auto scan = start_scan(io, fake({}, {}));
    std::atomic<bool> other_work_ran{false};
    bool ran_before_answer = false;
    // The scan was queued first and io.run() has a single thread. This handler can therefore get
    // in before the answer only if the command suspends during its delay instead of sleeping on
    // the thread.
    boost::asio::post(io, [&] {
        other_work_ran = true;
        // A zero timeout only polls. Really waiting here would block the one thread that can
        // fulfil the promise.
        ran_before_answer = scan.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    });
    io.run();
    Result r = scan.get();
    EXPECT_TRUE(other_work_ran);
    EXPECT_TRUE(ran_before_answer);
    EXPECT_GE(r.took, kScanDelay);
    EXPECT_EQ(r.answer.value(), nlohmann::ordered_json(to_json(listed({}))));
}

TEST(GetAvailableHardware, OverlappingCallsAnswerIndependently) {
    boost::asio::io_context io;
    // Each call gets a different device, so a list shared between the overlapping scans would show
    // up as a wrong or extra entry.
    auto a = start_scan(io, fake({out("A")}, {}));
    auto b = start_scan(io, fake({}, {{"/dev/ttyUSB7", T::usb}}));
    auto c = start_scan(io, fake({in("C")}, {}));
    io.run();
    EXPECT_EQ(a.get().answer.value(), nlohmann::ordered_json(to_json(listed({audio("audio-out-0", "A")}))));
    EXPECT_EQ(b.get().answer.value(), nlohmann::ordered_json(to_json(listed({serial("/dev/ttyUSB7")}))));
    EXPECT_EQ(c.get().answer.value(), nlohmann::ordered_json(to_json(listed({audio("audio-in-0", "C (Input)")}))));
}

TEST(GetAvailableHardware, FailingFacilitiesOnlyShortenTheList) {
    boost::asio::io_context io;
    // All three sources throw, yet the command must still succeed with the network outputs and the
    // samples.
    DiscoverySources broken{[]() -> std::vector<HostAudioDevice> { throw std::runtime_error("host gone"); },
                            []() -> std::vector<SerialPortInfo> { throw std::runtime_error("no ports"); },
                            []() -> std::vector<midi::MidiPort> { throw std::runtime_error("no MIDI"); }};
    // Only the serial source throws here, which shows that one failure does not discard what
    // another source found.
    DiscoverySources half{[] { return std::vector<HostAudioDevice>{out("Speakers")}; },
                          []() -> std::vector<SerialPortInfo> { throw std::runtime_error("no ports"); },
                          [] { return std::vector<midi::MidiPort>{}; }};
    auto a = start_scan(io, broken);
    auto b = start_scan(io, half);
    io.run();
    // A future gives up its result only once, so the answer is kept for both checks.
    auto answer = a.get().answer;
    ASSERT_FALSE(answer.failed());
    EXPECT_EQ(answer.value(), nlohmann::ordered_json(to_json(listed({}))));
    EXPECT_EQ(b.get().answer.value(), nlohmann::ordered_json(to_json(listed({audio("audio-out-0", "Speakers")}))));
}

TEST(GetAvailableHardware, MidiInputsComeAfterTheNetworkOutputsBeforeTheSamples) {
    boost::asio::io_context io;
    // The MIDI id and name must come through unchanged, including the colons and the ":out" inside
    // them.
    auto scan = start_scan(io, fake({out("A")}, {{"/dev/ttyUSB7", T::usb}}, {{"midi-in:Pad:out", "Pad:out"}}));
    io.run();
    EXPECT_EQ(scan.get().answer.value(),
              nlohmann::ordered_json(to_json(listed({audio("audio-out-0", "A"), serial("/dev/ttyUSB7")},
                                                     {Device{"midi-in:Pad:out", "Pad:out", true, Capability::midi}}))));
}

}  // namespace
}  // namespace orb::hardware
