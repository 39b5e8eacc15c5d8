// The dispatcher over the real command table: names, argument kinds and
// ranges, and the errors callers see.
#include <utility>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "audio/engine.h"

namespace orb::app {
namespace {

using bridge::Answer;
using bridge::Json;

// Builds the real DMX, audio, OSC and trigger objects behind a real dispatcher, with an io_context
// that runs only when a test says so. GoogleTest makes a new fixture for each test, so stop counts
// and waiting messages do not carry over from one to the next.
class CommandTableTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not in the order written here. By the time
    // the body registers the commands, everything their handlers capture exists.
    CommandTableTest() : dispatcher_(runtime_.get_executor()), context_{events_, dmx_, audio_, osc_, triggers_} {
        register_commands(dispatcher_, context_);
    }

    // Runs a command and lets async ones finish.
    Answer call(const std::string& name, const std::string& args_json) {
        // Stays empty if the callback never runs, which tells a missing answer from a failed one.
        std::optional<Answer> answer;
        dispatcher_.call(name, Json::parse(args_json), [&](Answer a) { answer = std::move(a); });
        // Once run has returned for want of work the io_context counts as stopped, and another run
        // would return at once. Without the restart, the second async command of a test would
        // never finish.
        runtime_.restart();
        // Returns when no work is left, so a command waiting on this context has answered by then.
        runtime_.run();
        EXPECT_TRUE(answer.has_value());
        // Gives the test a failed answer to look at instead of reading an empty optional.
        return answer.value_or(Answer::fail("no answer"));
    }

    // Declared first and so destroyed last: the dispatcher holds its executor. In the same way
    // dispatcher_ and context_ come after the objects they refer to and go before them.
    boost::asio::io_context runtime_;
    bridge::EventChannel events_;
    dmx::DmxState dmx_;
    audio::AudioEngine audio_;
    osc::OscSender osc_;
    // Takes events_, so it has to be declared below it.
    TriggerInputs triggers_{events_};
    bridge::Dispatcher dispatcher_;
    CoreContext context_;
};

TEST_F(CommandTableTest, HasExactlyTheseCommands) {
    // In alphabetical order, because the list is compared element by element with what names()
    // returns. A new command needs its entry at the sorted place, or the test fails.
    std::vector<std::string> expected = {"analyze_audio_file", "cancel_osc_messages", "close_midi_input",  "get_audio_status",
                                         "get_available_hardware", "get_trigger_input_status",
                                         "list_network_interfaces", "load_project_file",
                                         "open_midi_input",    "play_audio",        "save_project_file",
                                         "send_dmx",           "send_osc_message",  "start_dmx_record",
                                         "start_osc_input",    "stop_all_audio",    "stop_dmx_record",
                                         "stop_osc_input",     "update_audio_settings"};
    EXPECT_EQ(dispatcher_.names(), expected);
}

// One call and the key its error must name. The key is the whole path from the top of the
// arguments, with dots for objects and brackets for elements: gate.release, data[2],
// args[0].value.
struct ArgCase {
    const char* command;
    const char* args;
    const char* bad_key;  // null: decoding must pass
};

// Each row names the key the argument error must name, or passes decoding.
const ArgCase kArgCases[] = {
    // play_audio: optional numbers may be absent or null, never a string.
    {"play_audio", R"({"deviceId":"audio-out-0","filePath":"/a.wav","sessionId":"s"})", nullptr},
    {"play_audio", R"({"deviceId":"audio-out-0","filePath":"/a.wav","sessionId":"s","pan":null})", nullptr},
    {"play_audio", R"({"deviceId":"audio-out-0","filePath":"/a.wav","sessionId":"s","pan":"left"})", "pan"},
    {"play_audio", R"({"deviceId":"audio-out-0","filePath":"/a.wav"})", "sessionId"},
    {"play_audio", R"({"deviceId":"d","filePath":"/a","sessionId":"s","isEnabled":1})", "isEnabled"},
    {"play_audio", R"({"deviceId":"d","filePath":"/a","sessionId":"s","gate":{"threshold":-40,"attack":1,"hold":2}})",
     "gate.release"},
    {"play_audio", R"({"deviceId":"d","filePath":"/a","sessionId":"s","eq":{"low":{"freq":100}}})", "eq.low.gain"},
    {"play_audio",
     R"({"deviceId":"d","filePath":"/a","sessionId":"s","eq":{"low":null,"mid":{"freq":1000,"gain":-3,"type":null,"enabled":null,"q":2}}})",
     nullptr},
    {"play_audio", R"({"deviceId":"d","filePath":"/a","sessionId":"s","offsetSecs":1e308,"volume":1.5})", nullptr},
    {"play_audio", R"({"deviceId":"d","filePath":"/a","sessionId":"s","startTime":"soon"})", "startTime"},
    {"play_audio", R"({"deviceId":"d","filePath":"/a","sessionId":"s","startTime":null})", nullptr},
    {"update_audio_settings", R"({"volume":1})", "sessionId"},
    {"update_audio_settings", R"({"sessionId":"s","eqEnabled":"yes"})", "eqEnabled"},
    // send_osc_message: port is an unsigned 16-bit integer.
    {"send_osc_message", R"({"host":"127.0.0.1","port":65536,"address":"/a","args":[]})", "port"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":-1,"address":"/a","args":[]})", "port"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":80.5,"address":"/a","args":[]})", "port"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":"80","address":"/a","args":[]})", "port"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[{"type":"int"}]})", "args[0].value"},
    // A null value is left out when the message is encoded; the message is still sent.
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[{"type":"int","value":null},{"type":"int","value":3}]})",
     nullptr},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[{"value":1}]})", "args[0].type"},
    // delayMs: a number of milliseconds from 0 to 10000; tag a string.
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[],"delayMs":-1})", "delayMs"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[],"delayMs":10001})", "delayMs"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[],"delayMs":"5"})", "delayMs"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[],"delayMs":1,"tag":5})", "tag"},
    {"cancel_osc_messages", R"({})", nullptr},
    {"cancel_osc_messages", R"({"tag":5})", "tag"},
    {"cancel_osc_messages", R"({"tag":"run"})", nullptr},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a","args":[7]})", "args[0]"},
    {"send_osc_message", R"({"host":"127.0.0.1","port":9,"address":"/a"})", "args"},
    // send_dmx: universe is unsigned 32-bit, data elements are bytes.
    {"send_dmx", R"({"sourceId":"serial-/dev/x","universe":4294967296,"data":[]})", "universe"},
    {"send_dmx", R"({"sourceId":"serial-/dev/x","universe":0,"data":[0,255,256]})", "data[2]"},
    {"send_dmx", R"({"sourceId":"serial-/dev/x","universe":0,"data":[1.5]})", "data[0]"},
    // The network settings of Art-Net and sACN outputs and sources.
    {"send_dmx", R"({"sourceId":"sacn","universe":1,"data":[],"network":"eth0"})", "network"},
    {"send_dmx", R"({"sourceId":"sacn","universe":1,"data":[],"network":{"interface":7}})", "network.interface"},
    {"send_dmx", R"({"sourceId":"sacn","universe":1,"data":[],"network":{"priority":-1}})", "network.priority"},
    // sACN priorities are 0..200: 250 is refused, not sent as 200.
    {"send_dmx", R"({"sourceId":"sacn","universe":1,"data":[],"network":{"priority":250}})", "network.priority"},
    {"send_dmx", R"({"sourceId":"sacn","universe":1,"data":[],"network":{"priority":201}})", "network.priority"},
    {"send_dmx", R"({"sourceId":"sacn","universe":1,"data":[],"network":{"priority":200,"destination":"127.0.0.1"}})",
     nullptr},
    {"start_dmx_record", R"({"sourceId":"artnet","universe":1,"network":{"interface":["eth0"]}})", "network.interface"},
    {"send_dmx", R"({"sourceId":"serial-/dev/x","universe":0,"data":{}})", "data"},
    {"start_dmx_record", R"({"sourceId":"dmx-sim-1","universe":-1})", "universe"},
    {"load_project_file", R"({})", "path"},
    {"load_project_file", R"({"path":null})", "path"},
    {"save_project_file", R"({"path":"/x","contents":5})", "contents"},
    {"analyze_audio_file", R"({"id":"a"})", "path"},
    // The trigger inputs: a port 1..65535, an address text, a device id.
    {"start_osc_input", R"({"port":0})", "port"},
    {"start_osc_input", R"({"port":65536})", "port"},
    {"start_osc_input", R"({})", "port"},
    {"start_osc_input", R"({"port":9000,"address":7})", "address"},
    {"open_midi_input", R"({"deviceId":null})", "deviceId"},
};

TEST_F(CommandTableTest, ArgumentErrorsNameTheKeyAndTheCommand) {
    for (const auto& c : kArgCases) {
        // Adds the command and its arguments to any failure below, since all rows share the same
        // checks.
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        Answer a = call(c.command, c.args);
        // A success leaves the text empty, so it cannot look like an argument error.
        std::string error = a.failed() ? a.error() : "";
        // rfind from position 0 can match only at the start, so this asks whether the text begins
        // with those words.
        bool is_arg_error = error.rfind("Invalid argument", 0) == 0;
        if (c.bad_key) {
            EXPECT_TRUE(is_arg_error) << error;
            // The quotes make the whole path count: an error naming only 'release' would not
            // satisfy a row that expects 'gate.release'.
            EXPECT_NE(error.find(std::string("'") + c.bad_key + "'"), std::string::npos) << error;
            EXPECT_NE(error.find(c.command), std::string::npos) << error;
        } else {
            // Asks only that decoding passed. The command may still fail afterwards, for instance
            // because device "d" or file "/a" does not exist.
            EXPECT_FALSE(is_arg_error) << error;
        }
    }
}

TEST_F(CommandTableTest, UnknownKeysAreIgnored) {
    // Neither key is read by the decoder, and even an array under one of them must not upset it.
    Answer a = call("stop_all_audio", R"({"what":"ever","n":[1,2,3]})");
    EXPECT_FALSE(a.failed());
}

TEST_F(CommandTableTest, ArgumentsThatAreNotAnObjectAreRefused) {
    // stop_all_audio requires no key and forgives bad times, so a refusal here can only come from
    // the arguments not being an object.
    for (const char* args : {"[]", "5", "\"x\""}) {
        Answer a = call("stop_all_audio", args);
        EXPECT_TRUE(a.failed()) << args;
    }
    // null stands for no arguments at all and is accepted like {}.
    EXPECT_FALSE(call("stop_all_audio", "null").failed());
}

TEST_F(CommandTableTest, UnknownCommandChangesNothing) {
    // The counter rises with every stop, which shows whether the misspelt name below, with a zero
    // for its last letter, was taken for the real command.
    uint64_t before = audio_.stop_generation();
    Answer a = call("stop_all_audi0", "{}");
    ASSERT_TRUE(a.failed());
    EXPECT_EQ(a.error(), "Unknown command: stop_all_audi0");
    EXPECT_EQ(audio_.stop_generation(), before);
}

TEST_F(CommandTableTest, StopAllAudioAdvancesTheStopGeneration) {
    uint64_t before = audio_.stop_generation();
    for (int i = 0; i < 3; ++i) {
        Answer a = call("stop_all_audio", "{}");
        EXPECT_FALSE(a.failed());
        EXPECT_TRUE(a.value().is_null());
    }
    // Every stop counts even with nothing playing: three calls move the counter by exactly 3.
    EXPECT_EQ(audio_.stop_generation(), before + 3);
}

TEST_F(CommandTableTest, PlayAudioDecodesEverySetting) {
    // Calls the decoder directly, with no dispatcher or audio device involved, so each field can
    // be compared. The text mixes given, null and missing keys on purpose.
    auto r = decode_play_audio(bridge::ArgReader(Json::parse(R"({
        "deviceId":"audio-out-1","filePath":"/m.wav","sessionId":"cue-1","offsetSecs":2.5,"durationSecs":null,
        "volume":0.5,"pan":-100,"isEnabled":true,"eqEnabled":false,
        "eq":{"lowcut":{"freq":80,"gain":0,"type":"highpass","enabled":false},"highcut":null},
        "gateEnabled":true,"gate":{"threshold":-50,"attack":5,"hold":20,"release":100},"compEnabled":false})")));
    EXPECT_EQ(r.device_id, "audio-out-1");
    EXPECT_EQ(r.offset_secs, 2.5);
    // durationSecs is null in the text and must read as not given, not as zero seconds.
    EXPECT_FALSE(r.duration_secs);
    // 0.5 has an exact float form, so comparing for equality is sound.
    EXPECT_EQ(r.settings.volume, 0.5f);
    EXPECT_EQ(r.settings.pan, -100.0f);
    ASSERT_TRUE(r.settings.eq && r.settings.eq->lowcut);
    // The field is optional, and an empty one does not equal false. This proves that the given
    // false arrived rather than being dropped.
    EXPECT_EQ(r.settings.eq->lowcut->enabled, false);
    // A null band leaves the band unset while its neighbour lowcut is still read.
    EXPECT_FALSE(r.settings.eq->highcut);
    ASSERT_TRUE(r.settings.gate);
    EXPECT_EQ(r.settings.gate->release, 100.0f);
    EXPECT_EQ(r.settings.comp_enabled, false);
    // Without fade keys the session plays exactly as before: no fades.
    EXPECT_FALSE(r.fades.in_secs || r.fades.out_secs || r.fades.cue_offset_secs);
    // The curve has no unset state, so a request without one carries linear.
    EXPECT_EQ(r.fades.curve, audio::FadeCurve::linear);
}

TEST_F(CommandTableTest, PlayAudioDecodesFades) {
    struct Case {
        const char* keys;
        audio::FadeCurve curve;
    };
    // Only the exact name gives equal power. An unknown name and null both fall back to linear,
    // and neither is refused.
    for (const Case& c : {Case{R"("fadeCurve":"equal_power")", audio::FadeCurve::equal_power},
                          Case{R"("fadeCurve":"linear")", audio::FadeCurve::linear},
                          Case{R"("fadeCurve":"s_curve")", audio::FadeCurve::linear},
                          Case{R"("fadeCurve":null)", audio::FadeCurve::linear}}) {
        // The fixed part ends in a comma, so the curve under test completes the object.
        auto r = decode_play_audio(bridge::ArgReader(Json::parse(
            std::string(R"({"deviceId":"d","filePath":"/f","sessionId":"s","fadeIn":1.5,"fadeOut":-2,"cueOffsetSecs":3,)") +
            c.keys + "}")));
        EXPECT_EQ(r.fades.in_secs, 1.5) << c.keys;
        EXPECT_EQ(r.fades.out_secs, -2.0) << c.keys;  // clamped where it is used
        EXPECT_EQ(r.fades.cue_offset_secs, 3.0) << c.keys;
        EXPECT_EQ(r.fades.curve, c.curve) << c.keys;
    }
    // A fade of the wrong JSON type is refused like any other argument.
    Answer a = call("play_audio", R"({"deviceId":"d","filePath":"/f","sessionId":"s","fadeIn":"2"})");
    // The unknown curve above was forgiven, but a time given as the text "2" is not: play_audio
    // lets the error through, unlike stop_all_audio.
    ASSERT_TRUE(a.failed());
    EXPECT_NE(a.error().find("fadeIn"), std::string::npos) << a.error();
}

TEST_F(CommandTableTest, StopAllAudioAlwaysStops) {
    // Whatever its fade or its time says, a stop is never refused.
    for (const char* args : {R"({"fade":2})", R"({"fade":-1})", R"({"fade":"slow"})", R"({"fade":null})", "{}",
                             R"({"startTime":-5})", R"({"startTime":"later"})", R"({"startTime":1e300,"fade":1})"}) {
        // Read anew for every case, so each set of arguments must bring its own stop.
        uint64_t before = audio_.stop_generation();
        Answer a = call("stop_all_audio", args);
        EXPECT_FALSE(a.failed()) << args;
        EXPECT_EQ(audio_.stop_generation(), before + 1) << args;
    }
    // Forgiving bad times must not lose good ones: 2.5 and 12.5 have to come through unchanged.
    EXPECT_EQ(decode_stop_all_audio(bridge::ArgReader(Json::parse(R"({"fade":2.5})"))).fade_secs, 2.5);
    EXPECT_EQ(decode_stop_all_audio(bridge::ArgReader(Json::parse(R"({"startTime":12.5})"))).start_time, 12.5);
}

TEST_F(CommandTableTest, ListsTheNetworkInterfacesWithLoopbackAmongThem) {
    // Every machine has its loopback interface up; its entry carries every field the pages read.
    Answer a = call("list_network_interfaces", "{}");
    ASSERT_FALSE(a.failed()) << a.error();
    ASSERT_TRUE(a.value().is_array());
    bool loopback = false;
    for (const auto& i : a.value()) {
        for (const char* key : {"name", "address", "broadcast", "up", "multicast", "loopback"})
            EXPECT_TRUE(i.contains(key)) << key << " in " << i.dump();
        if (i["address"] == "127.0.0.1") {
            loopback = true;
            EXPECT_TRUE(i["up"].get<bool>());
            EXPECT_TRUE(i["loopback"].get<bool>());
            // Loopback has no broadcast address, which makes it the entry that shows the empty
            // text turned into null.
            EXPECT_TRUE(i["broadcast"].is_null());
        }
    }
    EXPECT_TRUE(loopback) << a.value().dump();
}

// Sends to a real UDP socket on this machine and compares the bytes that arrive, so decoding,
// encoding and sending are covered together.
TEST_F(CommandTableTest, AnOscArgumentWithoutAValueIsLeftOutAndTheRestSent) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, so the system picks a free port and the test cannot clash with
    // another program. getsockname then fetches the number for the command.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port comes back in network byte order, and ntohs turns it into the number the JSON
    // needs.
    std::string args = R"({"host":"127.0.0.1","port":)" + std::to_string(ntohs(addr.sin_port)) +
                       R"(,"address":"/a","args":[{"type":"int","value":null},{"type":"int","value":3}]})";
    Answer a = call("send_osc_message", args);
    EXPECT_FALSE(a.failed()) << a.error();
    pollfd p{fd, POLLIN, 0};
    // Waits at most two seconds, so a message that never comes fails the test instead of leaving
    // recv blocked.
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    unsigned char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ::close(fd);
    // "/a", ",i", 3: the null argument is not in the message.
    const unsigned char expected[] = {'/', 'a', 0, 0, ',', 'i', 0, 0, 0, 0, 0, 3};
    // Twelve bytes: the address and the type tags are each padded with zeros to four, then 3
    // follows as a big-endian 32-bit integer. Had the null argument left its tag behind, the tags
    // would read ",ii".
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof expected));
    // Built with explicit lengths, because the zero bytes would otherwise end the strings early.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), std::string(reinterpret_cast<const char*>(expected), n));
}

// Two messages wait under different tags. Cancelling one tag must answer that message at once and
// leave the other to go out at its time.
TEST_F(CommandTableTest, AMessageHandedOverAheadIsAnsweredWhenSentOrCancelled) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;
    // Locks and notifies because an answer may come from a thread other than the test's.
    auto keep = [&](Answer a) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(a));
        changed.notify_all();
    };
    // Uses the dispatcher directly, since call() expects its answer before it returns. The 5000 ms
    // leave ample time to cancel this message, while the 20 ms of the next let it go out soon.
    dispatcher_.call("send_osc_message", Json::parse(R"({"host":"127.0.0.1","port":9,"address":"/a","args":[],"delayMs":5000,"tag":"run-1"})"), keep);
    dispatcher_.call("send_osc_message", Json::parse(R"({"host":"127.0.0.1","port":9,"address":"/b","args":[],"delayMs":20,"tag":"run-2"})"), keep);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(answers.empty()) << "answered before the time came";
    }
    Answer cancelled = call("cancel_osc_messages", R"({"tag":"run-1"})");
    ASSERT_FALSE(cancelled.failed()) << cancelled.error();
    // The answer is the number of messages dropped; run-2 has another tag and is not counted.
    EXPECT_EQ(cancelled.value(), 1);
    // Taken only after call() has returned. keep locks the same mutex, so holding it during the
    // cancel could block the very answer being waited for.
    std::unique_lock lock(mutex);
    // The condition is tested before the first wait, so answers that are already in are not
    // missed.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return answers.size() == 2; }));
    // The cancelled one answers so, the other once it has gone (in whichever order they came).
    std::vector<std::string> texts;
    for (const Answer& a : answers) texts.push_back(a.failed() ? a.error() : a.value().dump());
    // Sorting makes the comparison independent of arrival; "null" comes first because n sorts
    // before the opening brace.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"null", R"({"cancelled":true})"}));
}

}  // namespace
}  // namespace orb::app
