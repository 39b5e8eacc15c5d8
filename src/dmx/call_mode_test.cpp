// End to end: `orbelune-design call send_dmx ...` as a separate process,
// with a pseudo-terminal playing the interface on the other side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enttec/testing/enttec_simulator.h"

extern char** environ;

namespace {

using orb::enttec::testing::Bytes;
using orb::enttec::testing::EnttecSimulator;

// An exit code of -1 means the process never started or did not exit normally; a real exit status
// is never negative.
struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search in the test.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard error also carries the log's console copy; the answer comes last.
std::string last_line(const std::string& text) {
    std::string body = text;
    // The final newline has to go first, or rfind would stop at it and the result would be empty:
    // "a\nb\n" gives "b".
    if (!body.empty() && body.back() == '\n') body.pop_back();
    size_t cut = body.rfind('\n');
    return cut == std::string::npos ? body : body.substr(cut + 1);
}

// Each test gets a fresh folder that serves as both home and data folder. Calls within one test
// share it, so their data and log carry over, while the two output files are truncated for every
// call.
class CallMode : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/orb-dmx-call.XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        home_ = dir;
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // Runs the executable with its data folder inside our temporary folder.
    Outcome call(const std::vector<std::string>& args) {
        const auto out_path = home_ / "out.txt";
        const auto err_path = home_ / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files because the parent only waits: with pipes that nobody drains, a
        // child with much to say would block and waitpid would never return.
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        std::vector<std::string> argv_text{ORB_EXECUTABLE, "call"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        // The pointers refer into argv_text, so they are gathered only once it is complete; adding
        // a string later could move the others and leave them dangling. The list must end in a
        // null pointer, as must the environment's below.
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        // This replaces the whole environment, so nothing set in the shell that runs the tests
        // reaches the child.
        std::vector<std::string> env_text{"XDG_DATA_HOME=" + (home_ / "data").string(), "HOME=" + home_.string(),
                                          "PATH=/usr/bin:/bin"};
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);

        pid_t pid = 0;
        Outcome run;
        // posix_spawn returns an error number and 0 on success. On failure there is no child to
        // wait for, and exit_code keeps its -1.
        if (posix_spawn(&pid, ORB_EXECUTABLE, &actions, nullptr, argv.data(), env.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid, when the child has written all it will write.
        run.out = read_file(out_path);
        run.err = read_file(err_path);
        return run;
    }

    std::string log_text() { return read_file(home_ / "data" / "design.orbelune.app" / "orbelune.log"); }

    std::filesystem::path home_;
};

TEST_F(CallMode, SendDmxReachesTheInterface) {
    EnttecSimulator sim;
    Outcome run = call({"send_dmx", R"({"sourceId":"serial-)" + sim.path() + R"(","universe":0,"data":[1,2,255]})"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "null\n");

    ASSERT_TRUE(sim.wait_for_messages(1, std::chrono::seconds(5)));
    // A DMX start code of 0 comes before the 512 channels, so data[0] lands at index 1. The 509
    // channels the command did not give are expected as 0.
    Bytes expected(513, 0);
    expected[1] = 1;
    expected[2] = 2;
    expected[3] = 255;
    EXPECT_EQ(sim.messages().at(0).label, 6);
    EXPECT_EQ(sim.messages().at(0).data, expected);

    const std::string log = log_text();
    EXPECT_NE(log.find("[TRACE] [DMX] send_dmx called with 3 bytes for " + sim.path()), std::string::npos) << log;
    // Three bytes came in, but the frame is logged at its full 512 channels.
    EXPECT_NE(log.find("[TRACE] [DMX] Sending 512 bytes DMX frame"), std::string::npos) << log;
}

TEST_F(CallMode, BadArgumentsAreRefusedBeforeThePortIsTouched) {
    EnttecSimulator sim;
    const std::string id = "serial-" + sim.path();
    struct Case {
        const char* key;
        std::string json;
    };
    // Each case breaks one thing: 256 is one past a byte, 4294967296 is one past the largest
    // 32-bit unsigned value, and the last case leaves universe out.
    const Case cases[] = {
        {"data", R"({"sourceId":")" + id + R"(","universe":1,"data":[1,256]})"},
        {"data", R"({"sourceId":")" + id + R"(","universe":1,"data":[-1]})"},
        {"data", R"({"sourceId":")" + id + R"(","universe":1,"data":[1.5]})"},
        {"universe", R"({"sourceId":")" + id + R"(","universe":"1","data":[1]})"},
        {"universe", R"({"sourceId":")" + id + R"(","universe":-1,"data":[1]})"},
        {"universe", R"({"sourceId":")" + id + R"(","universe":1.5,"data":[1]})"},
        {"universe", R"({"sourceId":")" + id + R"(","universe":4294967296,"data":[1]})"},
        {"universe", R"({"sourceId":")" + id + R"(","data":[1]})"},
    };
    for (const Case& c : cases) {
        Outcome run = call({"send_dmx", c.json});
        // A result of 0 from rfind with position 0 means the line starts with this text. The
        // closing quote is left off so that 'data[1]' matches the key data as well.
        EXPECT_EQ(run.exit_code, 1) << c.json;
        // The key is named, with the element's index for data ("data[1]").
        EXPECT_EQ(last_line(run.err).rfind(std::string("Invalid argument '") + c.key, 0), 0u) << run.err;
    }
    // Had any call opened the port, it would have sent a frame.
    EXPECT_FALSE(sim.wait_for_messages(1, std::chrono::milliseconds(200)));
    EXPECT_TRUE(sim.raw_received().empty());
}

TEST_F(CallMode, OpenFailuresAndRecorderStateAnswerWithTheirTexts) {
    // The error names the path without the "serial-" prefix. The empty data array is no argument
    // error, so the call gets as far as opening the port.
    Outcome missing = call({"send_dmx", R"({"sourceId":"serial-/dev/orb-missing","universe":1,"data":[]})"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(last_line(missing.err), "Failed to open port /dev/orb-missing: No such file or directory");

    // This id lacks the "serial-" prefix and no simulator runs in this test, yet the call must
    // succeed.
    Outcome sample = call({"send_dmx", R"({"sourceId":"dmx-sim-1","universe":1,"data":[1]})"});
    EXPECT_EQ(sample.exit_code, 0) << sample.err;

    // Every call is a new process, so no recording can be running from an earlier one and the stop
    // is refused.
    Outcome stop = call({"stop_dmx_record"});
    EXPECT_EQ(stop.exit_code, 1);
    EXPECT_EQ(last_line(stop.err), "Not recording.");
}

}  // namespace
