#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <RtMidi.h>

#include "midi/midi_input.h"

extern char** environ;

namespace orb::midi {
namespace {

using namespace std::chrono_literals;

TEST(MidiParse, KeepsOnlyTriggerMessages) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::optional<MidiMessage> expected;
    };
    auto same = [](const std::optional<MidiMessage>& a, const std::optional<MidiMessage>& b) {
        if (!a || !b) return a.has_value() == b.has_value();
        return a->kind == b->kind && a->channel == b->channel && a->number == b->number && a->value == b->value;
    };
    const std::vector<Case> cases = {
        {{0x90, 60, 100}, MidiMessage{Kind::note, 1, 60, 100}},
        {{0x9F, 0, 1}, MidiMessage{Kind::note, 16, 0, 1}},
        {{0x90, 60, 0}, std::nullopt},  // note-on at 0 is a note-off
        {{0x80, 60, 64}, std::nullopt},
        {{0xB3, 7, 127}, MidiMessage{Kind::cc, 4, 7, 127}},
        {{0xB0, 7, 0}, MidiMessage{Kind::cc, 1, 7, 0}},
        {{0xC2, 5}, MidiMessage{Kind::program, 3, 5, 0}},
        {{0x90, 60}, std::nullopt},
        {{0x90, 200, 1}, std::nullopt},
        {{0xB0, 1, 128}, std::nullopt},
        {{0xF8}, std::nullopt},
        {{0xE0, 0, 64}, std::nullopt},
        {{}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(same(parse(cases[i].bytes.data(), cases[i].bytes.size()), cases[i].expected)) << "case " << i;
}

// A private JACK server with the dummy driver, for this test process only.
class JackServer {
public:
    JackServer() {
        name_ = "orbtest" + std::to_string(::getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* argv[] = {"jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p", "256",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "jackd", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~JackServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // A server that does not stop within three seconds is killed, so a
        // stuck one never holds the test up.
        for (int i = 0; i < 60; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    std::string name_;
    pid_t pid_ = -1;
};

// A socket file where a JACK server would listen: left behind by a killed
// server, or answering like a running one.
class FakeServerSocket {
public:
    explicit FakeServerSocket(bool listening) {
        path_ = jack_server_socket_path();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path_.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (listening) ::listen(fd_, 4);
    }
    ~FakeServerSocket() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool bound() const { return bound_; }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(MidiSystem, JackCountsOnlyWhileItsServerAnswers) {
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    setenv("JACK_DEFAULT_SERVER", ("orbnone" + std::to_string(::getpid())).c_str(), 1);
    EXPECT_FALSE(jack_server_running());
    EXPECT_EQ(midi_system(), "");
    EXPECT_TRUE(list_inputs().empty());
    MidiInput input([](const MidiPort&, const MidiMessage&) {});
    auto opened = input.open("midi-in:Any:out");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kNoMidiSystemText);
    {
        FakeServerSocket stale(false);
        ASSERT_TRUE(stale.bound());
        EXPECT_FALSE(jack_server_running());
        EXPECT_EQ(midi_system(), "");
    }
    {
        FakeServerSocket answering(true);
        ASSERT_TRUE(answering.bound());
        EXPECT_TRUE(jack_server_running());
        EXPECT_EQ(midi_system(), "jack");
    }
    unsetenv("JACK_DEFAULT_SERVER");
}

// Waits for a condition the MIDI system reaches on its own time.
template <class F>
bool eventually(F f, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A JACK MIDI output port "TrigSender:out", once the server takes clients
// and lists the port; null when it never does.
std::unique_ptr<RtMidiOut> start_sender() {
    std::unique_ptr<RtMidiOut> sender;
    // jackd took 18 s to come up here with two cores at a load of 14.
    const bool listed = eventually(
        [&] {
            try {
                auto out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "TrigSender");
                out->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {});
                out->openVirtualPort("out");
                sender = std::move(out);
                return std::ranges::any_of(list_inputs(), [](const MidiPort& p) { return p.name == "TrigSender:out"; });
            } catch (const std::exception&) {
                sender.reset();
                return false;
            }
        },
        60s);
    if (!listed) sender.reset();
    return sender;
}

TEST(MidiInput, ReceivesNotesAndControllersFromAJackSender) {
    JackServer jack;
    ASSERT_TRUE(jack.started());
    // The server takes a moment to accept clients.
    std::unique_ptr<RtMidiOut> sender = start_sender();
    ASSERT_TRUE(sender) << "the JACK server did not come up";

    std::mutex mutex;
    std::vector<std::pair<std::string, MidiMessage>> got;
    MidiInput input([&](const MidiPort& port, const MidiMessage& m) {
        std::lock_guard lock(mutex);
        got.emplace_back(port.id, m);
    });
    auto missing = input.open("midi-in:NoSuchPort");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string(kInputMissingText) + "NoSuchPort");
    auto opened = input.open("midi-in:TrigSender:out");
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(input.current());

    // JACK connects the input to the sender on its own time, and what is sent
    // before the connection stands is lost: a probe goes out until one arrives.
    ASSERT_TRUE(eventually(
        [&] {
            std::vector<unsigned char> probe = {0x90, 1, 1};
            sender->sendMessage(&probe);
            std::this_thread::sleep_for(100ms);
            std::lock_guard lock(mutex);
            return !got.empty();
        },
        10s));
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(mutex);
        got.clear();
    }

    const std::vector<std::vector<unsigned char>> sent = {
        {0x92, 61, 90}, {0x82, 61, 0}, {0xB0, 20, 127}, {0xF8}, {0xC0, 4}};
    for (auto m : sent) sender->sendMessage(&m);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return got.size() >= 3;
    }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, "midi-in:TrigSender:out");
    EXPECT_EQ(got[0].second.kind, Kind::note);
    EXPECT_EQ(got[0].second.channel, 3);
    EXPECT_EQ(got[0].second.number, 61);
    EXPECT_EQ(got[1].second.kind, Kind::cc);
    EXPECT_EQ(got[2].second.kind, Kind::program);
    EXPECT_EQ(got[2].second.number, 4);
    // The note-off and the clock tick were heard and counted, not passed on.
    EXPECT_TRUE(eventually([&] { return input.stats().ignored == 2; })) << input.stats().ignored;
    input.close();
    EXPECT_FALSE(input.current());
}

TEST(MidiInput, SaysWhenTheSourceGoesAndListensAgainWhenItComesBack) {
    JackServer jack;
    ASSERT_TRUE(jack.started());
    std::unique_ptr<RtMidiOut> sender = start_sender();
    ASSERT_TRUE(sender) << "the JACK server did not come up";

    std::mutex mutex;
    std::vector<bool> changes;
    int notes = 0;
    MidiInput input(
        [&](const MidiPort&, const MidiMessage&) {
            std::lock_guard lock(mutex);
            ++notes;
        },
        [&](const MidiPort& port, bool connected) {
            EXPECT_EQ(port.id, "midi-in:TrigSender:out");
            std::lock_guard lock(mutex);
            changes.push_back(connected);
        },
        InputOptions{.watch_interval = std::chrono::milliseconds(100)});
    auto opened = input.open("midi-in:TrigSender:out");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(input.connected());

    // Unplugged: said once, however many times the watcher looks.
    sender.reset();
    ASSERT_TRUE(eventually([&] { return !input.connected(); }));
    std::this_thread::sleep_for(500ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(changes, std::vector<bool>{false});
    }
    ASSERT_TRUE(input.current()) << "the chosen source stays chosen while it is away";

    // Back: listened to again without being asked, and its notes arrive.
    sender = start_sender();
    ASSERT_TRUE(sender);
    ASSERT_TRUE(eventually([&] { return input.connected(); }));
    std::vector<unsigned char> note = {0x90, 60, 100};
    ASSERT_TRUE(eventually([&] {
        sender->sendMessage(&note);
        std::lock_guard lock(mutex);
        return notes > 0;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    }
    // Closing while away or connected ends the watching: nothing more is said.
    input.close();
    sender.reset();
    std::this_thread::sleep_for(400ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(changes.size(), 2u);
}

}  // namespace
}  // namespace orb::midi
