/*
 * Checks the logger through what it leaves behind: the bytes added to the log file, the console
 * copy and the events given to a sink. Most tests go through shared(), which installs the logger
 * on first use, and compare only what their own action appended, since the file, console and
 * recorder carry over from test to test. They empty the recorder for the same reason. The last two
 * tests need a process with nothing installed, so they run their bodies in a child that reports
 * through its exit code and standard error.
 */
#include "logging/logger.h"

#include <alsa/asoundlib.h>
#include <glib.h>
#include <libserialport.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/events.h"

namespace orb::logging {
namespace {

namespace fs = std::filesystem;

// Meant for one line without its line feed, which "." does not match. A line torn by another
// writer fails on the stamp or on one of the fixed labels.
const std::regex kLinePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(ERROR|WARN|INFO|DEBUG|TRACE)\] \[(DMX|AUDIO|OSC|SYS)\] .*$)");

fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "orb-logger-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so it needs the writable buffer of a std::string, which
    // then holds the real path.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// A closing line feed adds no empty entry: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct Event {
    std::string name;
    std::string payload;
};

// What the windows would receive once the handle is set.
struct EventRecorder {
    bridge::EventChannel channel;
    std::mutex mutex;
    std::vector<Event> events;

    EventRecorder() {
        // The sink keeps `this`, so a recorder must stay where it was built for as long as its
        // channel can emit. The lock is needed because emit() runs on the thread that logs.
        channel.add_sink([this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex);
            events.push_back({name, payload});
        });
    }
    // Returns the events so far and leaves the list empty. Tests call it beforehand to drop
    // leftovers, or at their end so that the next one starts clean.
    std::vector<Event> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// The logger and the application handle are set once per process, so every
// test in this process shares one log folder and one recorder. Tests that
// need a process where they are not set yet run in a child (death-test style).
struct Shared {
    fs::path dir = make_temp_dir();
    EventRecorder recorder;
    // A temporary file instead of standard output, because a test reads the console copy back.
    FILE* console = std::tmpfile();

    // The zone is set before any record is stamped, and tzset() applies it because localtime_r()
    // need not look at TZ again. POSIX counts the offset westward, so "ORB-05:30" is 5 hours 30
    // minutes ahead of UTC.
    Shared() {
        // A zone far from UTC, so a timestamp in UTC instead of local time shows.
        ::setenv("TZ", "ORB-05:30", 1);
        ::tzset();
        install(dir);
        set_console_stream(console);
        bridge::set_app_handle(&recorder.channel);
    }
    ~Shared() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Shared& shared() {
    // Built by the first call, so a test that logs has to call shared() before its first record;
    // until then log() drops everything.
    static Shared s;
    return s;
}

// Everything appended to the log file by `action`.
template <class F>
std::string appended_by(F&& action) {
    const fs::path path = shared().dir / kLogFileName;
    std::error_code ec;
    // No file yet counts as size 0, which is the case for the first record of the process.
    auto before = fs::exists(path) ? fs::file_size(path, ec) : 0;
    action();
    std::string all = read_file(path);
    // With 120 bytes before and 160 after, the last 40 are returned. A file that shrank was
    // replaced during the action, so all of it is new.
    return all.size() >= before ? all.substr(before) : all;
}

// 23 is the length of the stamp: 10 for the date, a blank, 8 for the time and 4 for the dot and
// milliseconds.
std::string timestamp_of(const std::string& line) { return line.substr(0, 23); }

// "2025-03-07 09:05" for a moment given in UTC seconds, shifted to the test zone.
std::string minute_in_test_zone(time_t utc) {
    // Adds 19800 seconds and then formats as UTC, so the expected value does not depend on the
    // local-time conversion under test: 03:35 UTC becomes 09:05.
    time_t shifted = utc + 5 * 3600 + 30 * 60;
    struct tm t {};
    gmtime_r(&shifted, &t);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &t);
    return buf;
}

TEST(Logger, SubsystemLabelByFirstMatchingRule) {
    struct Case {
        const char* target;
        const char* label;
    };
    const Case cases[] = {
        {"roruzuze_app_lib::audio", "AUDIO"},
        {"roruzuze_app_lib::dmx", "DMX"},
        {"roruzuze_app_lib::enttec", "DMX"},
        {"roruzuze_app_lib::dmx::audio_bridge", "DMX"},    // dmx wins over audio
        {"my_audio::enttec", "DMX"},                        // enttec wins over audio
        {"roruzuze_app_lib::osc_sender", "OSC"},
        {"audio::osc", "AUDIO"},                            // audio wins over osc
        {"rtaudio::audio", "AUDIO"},                        // a platform audio library
        {"alsa::audio", "AUDIO"},
        {"glib::Gtk", "SYS"},                               // the shell's window code
        {"orbelune_design::shell", "SYS"},
        {"roruzuze_app_lib::DMX", "SYS"},                   // case-sensitive
        {"Osc", "SYS"},
        {"", "SYS"},
    };
    // Needs no shared(): the label depends on the target text alone.
    for (const auto& c : cases) EXPECT_STREQ(subsystem_label(c.target), c.label) << c.target;
}

TEST(Logger, LineAndEventCarryTheSameLocalTimestamp) {
    shared();
    shared().recorder.take();
    const time_t before = std::time(nullptr);
    std::string text = appended_by([] { log(Level::info, "roruzuze_app_lib::audio", "hello"); });
    const time_t after = std::time(nullptr);

    ASSERT_EQ(text.back(), '\n');
    auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    const std::string& line = lines[0];
    EXPECT_TRUE(std::regex_match(line, kLinePattern)) << line;
    const std::string stamp = timestamp_of(line);
    EXPECT_EQ(line, stamp + " [INFO] [AUDIO] hello");
    // The minute can turn between the two clock readings, so a stamp matching either one is
    // accepted.
    EXPECT_TRUE(stamp.rfind(minute_in_test_zone(before), 0) == 0 || stamp.rfind(minute_in_test_zone(after), 0) == 0)
        << stamp << " is not the local time";

    auto events = shared().recorder.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "log_message");
    // Field order matters to readers of the raw text.
    EXPECT_EQ(events[0].payload,
              R"({"level":"INFO","target":"AUDIO","message":"hello","timestamp":")" + stamp + R"("})");
}

TEST(Logger, EveryLevelIsWrittenAndToTheConsoleToo) {
    shared();
    const std::pair<Level, const char*> levels[] = {
        {Level::error, "ERROR"}, {Level::warn, "WARN"}, {Level::info, "INFO"}, {Level::debug, "DEBUG"}, {Level::trace, "TRACE"},
    };
    FILE* console = shared().console;
    // Earlier tests have written to the same stream, so the comparison starts at the present
    // position.
    long console_start = std::ftell(console);
    std::string text = appended_by([&] {
        for (const auto& [level, name] : levels) log(level, "some::module", std::string("at ") + name);
    });
    auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].substr(23), std::string(" [") + levels[i].second + "] [SYS] at " + levels[i].second);
    }

    std::fflush(console);
    std::string printed(static_cast<size_t>(std::ftell(console) - console_start), '\0');
    // The stream has one position for reading and writing: go back to read, then return to the
    // end, or later records would land on top of older ones.
    std::fseek(console, console_start, SEEK_SET);
    ASSERT_EQ(std::fread(printed.data(), 1, printed.size(), console), printed.size());
    std::fseek(console, 0, SEEK_END);
    // Both copies come from the same buffer, so they must agree byte for byte, stamps included.
    EXPECT_EQ(printed, text);
    shared().recorder.take();
}

TEST(Logger, EmbeddedLineFeedSpansTwoLinesAndOneEvent) {
    shared();
    shared().recorder.take();
    std::string text = appended_by([] { log(Level::warn, "roruzuze_app_lib::osc", "first\nsecond"); });
    // The logger does not escape the line feed, so the second line has no stamp or label of its
    // own. The event still carries the message whole.
    auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0].substr(23), " [WARN] [OSC] first");
    EXPECT_EQ(lines[1], "second");

    auto events = shared().recorder.take();
    ASSERT_EQ(events.size(), 1u);
    auto payload = nlohmann::json::parse(events[0].payload);
    EXPECT_EQ(payload["message"], "first\nsecond");
    EXPECT_EQ(payload["target"], "OSC");
}

TEST(Logger, DeletedLogFileIsCreatedAgainByTheNextRecord) {
    shared();
    const fs::path path = shared().dir / kLogFileName;
    log(Level::info, "t", "before delete");
    ASSERT_TRUE(fs::exists(path));
    fs::remove(path);
    // Works because log() opens the file by path for each record; a descriptor kept open would go
    // on writing to the deleted file.
    log(Level::info, "t", "after delete");
    auto lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(23), " [INFO] [SYS] after delete");
    shared().recorder.take();
}

TEST(Logger, ConcurrentWritersProduceWholeLinesOnly) {
    shared();
    // Keeps these 3200 records out of the shared console file; the stream is put back once the
    // threads are done.
    set_console_stream(std::fopen("/dev/null", "w"));
    constexpr int kThreads = 8;
    constexpr int kPerThread = 400;
    // Long enough that a torn write would show inside a line.
    const std::string padding(300, 'x');
    std::string text = appended_by([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is copied because the loop changes it while the threads run. `padding` can be a
            // reference, since it outlives the join below.
            threads.emplace_back([t, &padding] {
                for (int i = 0; i < kPerThread; ++i)
                    log(Level::debug, "roruzuze_app_lib::dmx", "w" + std::to_string(t) + "-" + std::to_string(i) + " " + padding);
            });
        }
        // Joined inside the action, so that the file is read only after the last record is
        // written.
        for (auto& th : threads) th.join();
    });
    set_console_stream(shared().console);
    shared().recorder.take();

    std::set<std::string> seen;
    for (const auto& line : split_lines(text)) {
        ASSERT_TRUE(std::regex_match(line, kLinePattern)) << line.substr(0, 80);
        // Skips 23 characters of stamp and 15 of labels, leaving a text such as "w3-17 xxx...".
        std::string message = line.substr(23 + std::string(" [DEBUG] [DMX] ").size());
        ASSERT_EQ(message.substr(message.find(' ') + 1), padding);
        seen.insert(message.substr(0, message.find(' ')));
    }
    // Each thread and index pair gives its own key, so 8 times 400 records must leave 3200 keys; a
    // lost record makes the set smaller.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(Logger, LibraryRecordsReachTheLog) {
    shared();
    install_library_routes();
    install_library_routes();  // a second call must not make GLib abort
    ::unsetenv("G_MESSAGES_DEBUG");

    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*write)();
        const char* expected;  // regex on the appended text
    };
    const Case cases[] = {
        {"GLib warning", [] { g_log("OrbTest", G_LOG_LEVEL_WARNING, "route %s", "check"); },
         R"(^[^\n]{23} \[WARN\] \[SYS\] route check\n$)"},
        {"GLib critical", [] { g_log("OrbTest", G_LOG_LEVEL_CRITICAL, "broken"); },
         R"(^[^\n]{23} \[ERROR\] \[SYS\] broken\n$)"},
        {"GLib message", [] { g_log("OrbTest", G_LOG_LEVEL_MESSAGE, "note"); }, R"(^[^\n]{23} \[INFO\] \[SYS\] note\n$)"},
        {"the domain is the target", [] { g_log("gst-audiosink", G_LOG_LEVEL_WARNING, "underrun"); },
         R"(^[^\n]{23} \[WARN\] \[AUDIO\] underrun\n$)"},
        {"structured GLib record", [] { g_log_structured("OrbTest", G_LOG_LEVEL_WARNING, "MESSAGE", "structured %d", 7); },
         R"(^[^\n]{23} \[WARN\] \[SYS\] structured 7\n$)"},
        {"GLib debug stays behind G_MESSAGES_DEBUG", [] { g_log("OrbTest", G_LOG_LEVEL_DEBUG, "chatter"); }, R"(^$)"},
        {"GLib debug with G_MESSAGES_DEBUG",
         [] {
             ::setenv("G_MESSAGES_DEBUG", "OrbTest", 1);
             g_log("OrbTest", G_LOG_LEVEL_DEBUG, "wanted");
             ::unsetenv("G_MESSAGES_DEBUG");
         },
         R"(^[^\n]{23} \[DEBUG\] \[SYS\] wanted\n$)"},
        {"libserialport is quiet by default",
         [] {
             ::unsetenv("LIBSERIALPORT_DEBUG");
             sp_port** ports = nullptr;
             if (sp_list_ports(&ports) == SP_OK) sp_free_port_list(ports);
         },
         R"(^$)"},
        {"libserialport debug output",
         [] {
             ::setenv("LIBSERIALPORT_DEBUG", "1", 1);
             // The machine may have no ports at all, so the pattern asks only for a record
             // starting with "sp_list_ports" and allows other debug lines around it.
             sp_port** ports = nullptr;
             if (sp_list_ports(&ports) == SP_OK) sp_free_port_list(ports);
             ::unsetenv("LIBSERIALPORT_DEBUG");
         },
         R"(^([^\n]{23} \[DEBUG\] \[SYS\] [^\n]*\n)*[^\n]{23} \[DEBUG\] \[SYS\] sp_list_ports[^\n]*\n([^\n]{23} \[DEBUG\] \[SYS\] [^\n]*\n)*$)"},
        {"alsa-lib errors",
         [] {
             snd_ctl_t* ctl = nullptr;
             // The name is meant to match no device, so that the open fails and alsa-lib reports
             // it, in one line or several. The label is AUDIO because the route's target is
             // "alsa::audio".
             if (snd_ctl_open(&ctl, "orb_no_such_device", 0) == 0) snd_ctl_close(ctl);
         },
         R"(^([^\n]{23} \[WARN\] \[AUDIO\] ALSA lib [^\n]*\n)+$)"},
    };
    for (const auto& c : cases) {
        // The patterns are anchored at both ends, and "^$" stands for a case that must append
        // nothing.
        std::string text = appended_by(c.write);
        EXPECT_TRUE(std::regex_search(text, std::regex(c.expected))) << c.name << ":\n" << text;
    }
    shared().recorder.take();
}

// Runs `body` in a fresh process where neither the logger nor the handle is set.
void in_fresh_process(void (*body)(), const char* expect_on_stderr) {
    // This style starts the test binary again instead of only forking, so the child does not
    // inherit a logger installed by earlier tests. The child runs the test from its top, so do not
    // call shared() ahead of this helper.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), expect_on_stderr);
}

TEST(LoggerFreshProcess, NoEventBeforeTheHandleIsSetAndNoneLater) {
    in_fresh_process(
        [] {
            fs::path dir = make_temp_dir();
            set_console_stream(std::fopen("/dev/null", "w"));
            log(Level::info, "t", "before install");  // dropped
            install(dir);
            EventRecorder recorder;
            // Reaches the file only. Events are not kept for a handle that is set later, hence two
            // lines but one event.
            log(Level::info, "t", "before handle");
            bridge::set_app_handle(&recorder.channel);
            log(Level::info, "t", "after handle");
            auto lines = split_lines(read_file(dir / kLogFileName));
            auto events = recorder.take();
            bool ok = lines.size() == 2 && lines[0].ends_with("before handle") && lines[1].ends_with("after handle") &&
                      events.size() == 1 && events[0].payload.find("after handle") != std::string::npos;
            std::fprintf(stderr, "lines=%zu events=%zu\n", lines.size(), events.size());
            fs::remove_all(dir);
            // _Exit() runs no destructors or exit handlers, which is why the folder is removed by
            // hand above. The report still gets out because standard error is unbuffered.
            std::_Exit(ok ? 0 : 1);
        },
        "lines=2 events=1");
}

TEST(LoggerFreshProcess, UnwritableLogFileStillPrintsAndEmits) {
    in_fresh_process(
        [] {
            fs::path dir = make_temp_dir();
            FILE* console = std::tmpfile();
            set_console_stream(console);
            // The folder was never created: every open fails.
            bool first = install(dir / "missing");
            // This folder exists and could be written to, so a log file in it would show that the
            // second call had replaced the path.
            bool second = install(dir);  // the first logger stays
            EventRecorder recorder;
            bridge::set_app_handle(&recorder.channel);
            log(Level::error, "t", "nowhere to write");
            std::fflush(console);
            // The temporary file starts at position 0, so a position above that means the line was
            // printed although the file could not be opened.
            bool printed = std::ftell(console) > 0;
            // Opening with O_CREAT makes the file but not its parent folder, so "missing" must
            // still be absent.
            bool ok = first && !second && printed && recorder.take().size() == 1 && !fs::exists(dir / "missing") &&
                      !fs::exists(dir / kLogFileName);
            fs::remove_all(dir);
            std::fprintf(stderr, "%s\n", ok ? "as expected" : "unexpected");
            std::_Exit(ok ? 0 : 1);
        },
        "as expected");
}

}  // namespace
}  // namespace orb::logging
