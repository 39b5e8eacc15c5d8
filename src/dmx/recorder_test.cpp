// The recorder service on a real runtime, with its events caught from the
// event channel and a pseudo-terminal playing the interface.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dmx/dmx.h"
#include "dmx/test_runtime.h"
#include "enttec/testing/enttec_simulator.h"

namespace orb::dmx {
namespace {

using enttec::testing::Bytes;
using enttec::testing::EnttecSimulator;
using testing::TestRuntime;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One traffic payload, copied out of its JSON. `keys` lists the payload's keys in the order they
// were written, which the ordered JSON type preserves; `senders` is null when the payload has
// none.
struct Event {
    std::string source_id;
    uint32_t universe;
    Bytes data;
    uint64_t packet_count;
    std::vector<std::string> keys;
    Json senders;  // network sources only
};

// Every "dmx_traffic_update" the channel carries.
class EventLog {
public:
    // The sink captures `this`, so the log has to outlive every emit on the channel.
    explicit EventLog(bridge::EventChannel& channel) {
        channel.add_sink([this](const std::string& name, const std::string& text) {
            if (name != kTrafficEvent) return;
            Json payload = Json::parse(text);
            // `at` throws when a required key is missing, while a missing `senders` becomes null
            // JSON. `keys` starts empty and is filled by the loop below.
            Event e{payload.at("source_id"), payload.at("universe"), payload.at("data").get<Bytes>(),
                    payload.at("packet_count"), {}, payload.value("senders", Json())};
            for (const auto& item : payload.items()) e.keys.push_back(item.key());
            // Parsing is finished before the lock is taken, so waiting tests hold up an emit only
            // for the push.
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
            changed_.notify_all();
        });
    }
    // Returns a copy taken under the lock, so a test can walk it while the recorder goes on adding
    // events.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    // Waits until some event satisfies `pred`; answers it.
    std::optional<Event> wait_for(const std::function<bool(const Event&)>& pred, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // Kept outside the predicate so that each wake-up tests only new events. Starting at 0
        // means events logged before the call match too, so `pred` must be specific enough to
        // exclude earlier recordings.
        size_t seen = 0;
        std::optional<Event> found;
        // `pred` runs with the mutex held and must not call back into the log, or it would
        // deadlock.
        changed_.wait_for(lock, timeout, [&] {
            for (; seen < events_.size(); ++seen)
                if (pred(events_[seen])) {
                    found = events_[seen];
                    return true;
                }
            return false;
        });
        return found;
    }
    // `n` counts from the creation of the log, not from this call; to wait for further events, add
    // to `size()` first.
    bool wait_for_count(size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Gives each test its own channel, log, state and running threads. The default tick is 22 ms and
// serial sources go through the real device opener.
class Recorder : public ::testing::Test {
protected:
    explicit Recorder(std::chrono::nanoseconds tick = 22ms) : state(DmxOptions{tick, enttec::EnttecDevice::open}) {}

    void TearDown() override {
        // A recording still running would keep the runtime busy and make the drain below time out,
        // so it is stopped first. After the drain the threads are joined and no further command
        // can run.
        if (state.recording()) runtime.run(stop_dmx_record(state));
        EXPECT_TRUE(runtime.drain(2s)) << "a recording task is still running";
    }

    // Blocks until the command answers, and throws if that takes longer than 10 seconds. The empty
    // braces leave the network settings unset.
    bridge::Answer start(const std::string& source, uint32_t universe = 1) {
        return runtime.run(start_dmx_record(StartDmxRecordRequest{source, universe, {}}, state, channel));
    }
    bridge::Answer stop() { return runtime.run(stop_dmx_record(state)); }

    // Members are destroyed in reverse order: the runtime joins its threads before the state, log
    // and channel they use go away. The log needs the channel already built.
    bridge::EventChannel channel;
    EventLog log{channel};
    DmxState state;
    TestRuntime runtime;
};

// At 1 ms a full loop of 440 ticks takes about half a second instead of 9.68 s.
class FastRecorder : public Recorder {
protected:
    FastRecorder() : Recorder(1ms) {}
};

// More than 440 events may arrive before the stop takes effect, so the checks cover just the first
// full period.
TEST_F(FastRecorder, LoopSampleRampsChannelFiveOverFourHundredFortyTicks) {
    ASSERT_FALSE(start(kLoopSampleId, 3).failed());
    ASSERT_TRUE(log.wait_for_count(440, 20s));
    ASSERT_FALSE(stop().failed());
    auto events = log.events();

    struct Expect {
        size_t event;
        uint8_t channel5;
    };
    // Event n shows tick n. Event 110 gives 110 / 220 * 255 = 127.5, truncated to 127; event 221
    // mirrors 219 (440 - 221) and gives 253; event 440 wraps to tick 0.
    for (Expect e : {Expect{1, 1}, Expect{2, 2}, Expect{110, 127}, Expect{219, 253}, Expect{220, 255},
                     Expect{221, 253}, Expect{439, 1}, Expect{440, 0}})
        EXPECT_EQ(events.at(e.event - 1).data.at(4), e.channel5) << "event " << e.event;

    for (size_t i = 0; i < 440; ++i) {
        const Event& e = events[i];
        ASSERT_EQ(e.packet_count, i + 1);
        ASSERT_EQ(e.source_id, kLoopSampleId);
        ASSERT_EQ(e.universe, 3u);
        ASSERT_EQ(e.data.size(), 512u);
        // Blanking channel 5 in a copy lets one comparison prove that the other 511 channels
        // stayed at zero.
        Bytes others = e.data;
        others[4] = 0;
        ASSERT_EQ(others, Bytes(512, 0)) << "event " << i + 1;
    }
    EXPECT_EQ(events[0].keys, (std::vector<std::string>{"source_id", "universe", "data", "packet_count"}));
}

TEST_F(Recorder, SineSampleStartsAtTheMiddleAndRandomisesElevenToThirteen) {
    ASSERT_FALSE(start("dmx-sim-1").failed());
    ASSERT_TRUE(log.wait_for_count(8, 5s));
    ASSERT_FALSE(stop().failed());
    auto events = log.events();

    const Event& first = events[0];
    EXPECT_EQ(first.packet_count, 1u);
    // At t = 0 the sines give 128 and the cosine 255. sin(5t) already reaches 129 after about 1.6
    // ms, so the first event must be computed almost exactly at the start.
    EXPECT_EQ(first.data[0], 128);
    EXPECT_GE(first.data[1], 254);
    EXPECT_EQ(first.data[2], 128);

    std::set<Bytes> random_parts;
    for (const Event& e : events) {
        // Collects the distinct triples of channels 11 to 13; more than one in the set proves that
        // they change between ticks.
        random_parts.insert(Bytes(e.data.begin() + 10, e.data.begin() + 13));
        Bytes others = e.data;
        for (size_t ch : {0, 1, 2, 10, 11, 12}) others[ch] = 0;
        EXPECT_EQ(others, Bytes(512, 0)) << "event " << e.packet_count;
    }
    EXPECT_GT(random_parts.size(), 1u) << "channels 11 to 13 never changed";
}

TEST_F(Recorder, ASerialSourceThatCannotBeOpenedFallsBackToTheSineSample) {
    EnttecSimulator sim;
    // `held` must live until the loop ends: dropping it would release the exclusive claim, and the
    // second source would then open normally.
    auto held = enttec::EnttecDevice::open(sim.path());  // as the DMX output would hold it
    ASSERT_TRUE(held.ok());
    for (const std::string& source : std::vector<std::string>{"serial-/dev/orb-missing", "serial-" + sim.path()}) {
        const size_t before = log.size();
        ASSERT_FALSE(start(source).failed());
        // Each round has its own source id, so the search through the whole log cannot pick up the
        // previous round's events. The id stays the requested one although the levels are the sine
        // sample's.
        auto first = log.wait_for([&](const Event& e) { return e.source_id == source; }, 5s);
        ASSERT_FALSE(stop().failed());
        ASSERT_TRUE(first) << source;
        EXPECT_EQ(first->packet_count, 1u);
        EXPECT_EQ(first->data[0], 128) << source;
        EXPECT_GE(first->data[1], 254) << source;
        EXPECT_GT(log.size(), before);
    }
}

TEST_F(Recorder, DevicePacketsOverwriteOnlyTheChannelsTheyCarry) {
    EnttecSimulator sim;
    const std::string source = "serial-" + sim.path();
    ASSERT_FALSE(start(source).failed());
    // An event comes even though the device has sent nothing, and its snapshot is all zeros.
    ASSERT_TRUE(log.wait_for_count(1, 5s));
    EXPECT_EQ(log.events()[0].data, Bytes(512, 0)) << "nothing received yet";

    Bytes wide(24);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i + 1);
    sim.send_dmx_packet(wide);
    // Channel 24 carries the packet's last value, so seeing 24 there means the whole wide packet
    // was merged before the short one is sent.
    ASSERT_TRUE(log.wait_for([](const Event& e) { return e.data[23] == 24; }, 5s));

    sim.send_dmx_packet(Bytes{200, 201, 202, 203});
    auto merged = log.wait_for([](const Event& e) { return e.data[0] == 200; }, 5s);
    ASSERT_TRUE(merged);
    // Works out to 200 to 203 on channels 1 to 4, the earlier 5 to 24 on channels 5 to 24, and
    // zeros above.
    Bytes expected(512, 0);
    std::copy(wide.begin(), wide.end(), expected.begin());
    std::copy_n(Bytes{200, 201, 202, 203}.begin(), 4, expected.begin());
    EXPECT_EQ(merged->data, expected);

    // Garbage and broken messages leave the snapshot as it was.
    sim.send_raw(Bytes{1, 2, 3});
    // If this message were accepted, dropping its first two bytes would put 9 on channel 1, and
    // the comparison with 200 would fail.
    sim.send_message(5, Bytes{0, 0, 9}, 0x00);
    const size_t now = log.size();
    // Five further events give the recorder ticks in which to meet the bad bytes before the latest
    // snapshot is compared.
    ASSERT_TRUE(log.wait_for_count(now + 5, 5s));
    EXPECT_EQ(log.events().back().data, expected);
}

TEST_F(Recorder, StartAndStopAnswerByTheFlag) {
    EXPECT_EQ(stop().error(), kNotRecordingText);
    ASSERT_FALSE(start("dmx-sim-1", 7).failed());

    bridge::Answer again = start(kLoopSampleId, 9);
    ASSERT_TRUE(again.failed());
    EXPECT_EQ(again.error(), kAlreadyRecordingText);
    // The running recording keeps its own source and universe.
    const size_t later = log.size() + 3;
    // Three events after the refused start would reveal a switch of source or universe.
    ASSERT_TRUE(log.wait_for_count(later, 5s));
    for (const Event& e : log.events()) {
        EXPECT_EQ(e.source_id, "dmx-sim-1");
        EXPECT_EQ(e.universe, 7u);
    }

    bridge::Answer summary = stop();
    ASSERT_FALSE(summary.failed());
    // The first stop cleared the flag, so a second one is refused just like a stop before any
    // start.
    EXPECT_EQ(stop().error(), kNotRecordingText);
    EXPECT_FALSE(state.recording());
}

TEST_F(Recorder, TheSummaryCountsTheStoredFramesWhichMatchTheEvents) {
    ASSERT_FALSE(start(kLoopSampleId).failed());
    ASSERT_TRUE(log.wait_for_count(10, 5s));
    bridge::Answer summary = stop();
    ASSERT_FALSE(summary.failed());

    const auto events = log.events();
    const auto frames = state.frames();
    std::smatch m;
    // The match results point into this string, so it has to be a named variable that outlives
    // `m`.
    const std::string text = summary.value().get<std::string>();
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(Recorded (\d+) frames at 44Hz\. Saved to mock_recording_(\d+)\.dmxseq)")))
        << text;
    EXPECT_EQ(std::stoul(m[1]), frames.size());
    const long long stamp = std::stoll(m[2]);
    // The number in the file name is the Unix time in seconds, allowed to differ by 5 from the
    // clock now.
    EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(std::time(nullptr)), 5.0);

    // Nothing of this recording is stored or emitted after the stop.
    std::this_thread::sleep_for(100ms);
    // The 100 ms pause spans more than four ticks of 22 ms, enough for a leftover tick to show up.
    EXPECT_EQ(state.frames().size(), frames.size());
    EXPECT_EQ(log.size(), frames.size());
    ASSERT_EQ(events.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(Bytes(frames[i].levels.begin(), frames[i].levels.end()), events[i].data);
        if (i) {
            EXPECT_GE(frames[i].elapsed_ms, frames[i - 1].elapsed_ms);
        }
    }
    // A small first value shows that elapsed time counts from the start of this recording.
    EXPECT_LT(frames.front().elapsed_ms, 100u);

    // The frames stay until the next start clears them.
    ASSERT_FALSE(start("dmx-sim-1").failed());
    auto fresh = state.frames();
    // Compared with "less than" instead of zero because the new recording may already have stored
    // a frame; the old one had at least 10.
    EXPECT_LT(fresh.size(), frames.size());
}

// A long tick, so that the stop and the next start both fall inside one tick
// of the first recording: its task must still end, and never stream next to
// the new one.
class SlowRecorder : public Recorder {
protected:
    SlowRecorder() : Recorder(250ms) {}
};

TEST_F(SlowRecorder, StopThenStartWithinOneTickLeavesOneTaskStreaming) {
    ASSERT_FALSE(start("dmx-sim-1").failed());
    ASSERT_TRUE(log.wait_for_count(1, 5s));  // the first task now sleeps until its next tick
    ASSERT_FALSE(stop().failed());
    // Splits the log: events from this index on must belong to the second recording.
    const size_t after_stop = log.size();
    ASSERT_FALSE(start(kLoopSampleId).failed());

    // Four ticks of the new task: the stopped one's next tick fell among them.
    ASSERT_TRUE(log.wait_for_count(after_stop + 4, 5s));
    ASSERT_FALSE(stop().failed());
    auto events = log.events();

    std::vector<uint64_t> counts;
    for (size_t i = after_stop; i < events.size(); ++i) {
        EXPECT_EQ(events[i].source_id, kLoopSampleId) << "the stopped recording went on streaming";
        counts.push_back(events[i].packet_count);
    }
    ASSERT_GE(counts.size(), 3u);
    // An unbroken 1, 2, 3 rules out a second task streaming alongside, which would repeat or skip
    // numbers.
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], i + 1);
    EXPECT_EQ(state.frames().size(), counts.size()) << "a stale frame reached the new recording";
}

// Network universes as recorder sources, through the protocols' own ports on
// this machine (the suites that bind them hold the "dmx-devices" lock).
TEST_F(Recorder, ArtNetAndSacnUniversesAreRecordedAsTheyArrive) {
    // Both protocols go through the same steps in one log, which is why the searches below also
    // check the source id.
    for (const char* protocol : {kArtNetId, kSacnId}) {
        ASSERT_FALSE(start(protocol, 3).failed()) << protocol;
        netdmx::NetworkOutput sender;
        netdmx::OutputTarget target;
        target.protocol = *netdmx::protocol_from_name(protocol);
        target.universe = 3;
        target.destination = "127.0.0.1";
        netdmx::Levels levels{};
        // Marking the first and the last channel shows that the full 512 levels arrive.
        levels[0] = 11;
        levels[511] = 222;
        // Sent until the recorder has it: the first packets may come before
        // the listener's first tick.
        std::optional<Event> seen;
        // Up to 50 rounds of 20 ms, so about a second at most before the test gives up.
        for (int i = 0; i < 50 && !seen; ++i) {
            auto sent_levels = sender.send(target, levels);
            ASSERT_TRUE(sent_levels) << sent_levels.error();
            seen = log.wait_for([&](const Event& e) { return e.source_id == protocol && e.data[511] == 222; }, 20ms);
        }
        ASSERT_TRUE(seen) << protocol;
        EXPECT_EQ(seen->data[0], 11);
        EXPECT_EQ(seen->universe, 3u);
        ASSERT_EQ(seen->senders.size(), 1u) << seen->senders.dump();
        EXPECT_TRUE(seen->senders[0].at("merged").get<bool>());

        // A second sender on the same universe: the events name both, and
        // carry the merge (the highest level of each channel at one priority).
        netdmx::OutputOptions second;
        second.cid = netdmx::random_cid();  // sACN tells sources apart by CID
        netdmx::NetworkOutput other(second);
        netdmx::Levels brighter{};
        // Only channel 1 is brighter here; channel 512 stays 0. A merged event must therefore show
        // 99 from this sender and 222 from the first, which neither sends alone.
        brighter[0] = 99;
        std::optional<Event> both;
        for (int i = 0; i < 50 && !both; ++i) {
            auto sent_levels = sender.send(target, levels);
            ASSERT_TRUE(sent_levels) << sent_levels.error();
            auto sent = other.send(target, brighter);
            ASSERT_TRUE(sent) << sent.error();
            // A null `senders` has size 0, so events without the list simply fail the test.
            both = log.wait_for([&](const Event& e) { return e.source_id == protocol && e.senders.size() == 2 && e.data[0] == 99; }, 20ms);
        }
        ASSERT_TRUE(both) << protocol;
        EXPECT_EQ(both->data[511], 222);
        for (const auto& s : both->senders) EXPECT_TRUE(s.at("merged").get<bool>()) << s.dump();
        // The next protocol can start only once this recording is stopped, since a second start is
        // refused.
        ASSERT_FALSE(stop().failed());
    }
}

TEST_F(Recorder, ANetworkSourceThatCannotListenAnswersWhyAndDoesNotStart) {
    StartDmxRecordRequest missing{kSacnId, 1, NetworkSettings{"no-such-if0", "", std::nullopt}};
    auto answer = runtime.run(start_dmx_record(missing, state, channel));
    ASSERT_TRUE(answer.failed());
    // `rfind` with position 0 returns 0 only when the error begins with the given text; what
    // follows it is left open.
    EXPECT_EQ(answer.error().rfind(netdmx::kInterfaceMissingText, 0), 0u) << answer.error();
    EXPECT_FALSE(state.recording());
    // Art-Net addresses universes with 15 bits, up to 32767, so 40000 is out of range.
    auto range = runtime.run(start_dmx_record(StartDmxRecordRequest{kArtNetId, 40000, {}}, state, channel));
    ASSERT_TRUE(range.failed());
    EXPECT_FALSE(state.recording());
}

}  // namespace
}  // namespace orb::dmx
