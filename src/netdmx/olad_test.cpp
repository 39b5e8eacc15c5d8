// Our Art-Net and sACN output read by a real receiver: OLA's daemon, started
// here with only its Art-Net and E1.31 plugins, records what arrives in its
// universes with ola_recorder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "netdmx/netdmx.h"
#include "netdmx/testing/command_output.h"

namespace orb::netdmx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run(const std::string& command) { return testing::command_output(command); }

// The daemon refuses to run as root: as root it runs as "nobody".
pid_t spawn(const std::vector<std::string>& command) {
    std::vector<std::string> full;
    // The "--" ends runuser's own options, so that flags such as -c reach the command.
    if (::geteuid() == 0) full = {"runuser", "-u", "nobody", "--"};
    full.insert(full.end(), command.begin(), command.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // The pointers refer to the strings in `full`, which must therefore outlive the exec call.
        // execvp needs the null entry at the end.
        std::vector<char*> argv;
        for (auto& a : full) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Gives the child a process group of its own, so that a signal to the negative pid reaches
        // it and its children but not the test itself.
        setpgid(0, 0);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        // Reached only when the exec failed. _exit skips the exit handlers and buffered output
        // copied from the test process.
        _exit(127);
    }
    return pid;
}

// Each test gets a daemon of its own. SetUp starts it and patches its ports; TearDown also runs
// when an assertion in SetUp has failed, so the process and the folder are removed then too.
class Olad : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orb-olad-" + std::to_string(::getpid()));
    pid_t daemon = -1;

    void SetUp() override {
        fs::create_directories(dir);
        // Only the two network plugins; the rest would look for hardware.
        for (const char* plugin : {"dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                                   "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                                   "stageprofi", "uartdmx", "usbdmx", "usbserial"})
            std::ofstream(dir / ("ola-" + std::string(plugin) + ".conf")) << "enabled = false\n";
        std::ofstream(dir / "ola-artnet.conf") << "enabled = true\nip = 127.0.0.1\nuse_loopback = true\n";
        std::ofstream(dir / "ola-e131.conf") << "enabled = true\nip = 127.0.0.1\n";
        // As root, the daemon and the recorder run as another user and still have to write here.
        fs::permissions(dir, fs::perms::all);
        if (::geteuid() == 0) run("chown -R nobody " + dir.string());
        daemon = spawn({"olad", "-c", dir.string(), "--no-http", "--no-register-with-dns-sd"});
        ASSERT_GT(daemon, 0);
        std::string devices;
        // Polls for about ten seconds and waits for both names, since one plugin may show up
        // before the other.
        for (int i = 0; i < 100; ++i) {
            devices = run("ola_dev_info 2>/dev/null");
            if (devices.find("ArtNet") != std::string::npos && devices.find("E1.31") != std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
        std::smatch m;
        // The device numbers are read from the listing instead of being assumed: "Device 2:
        // ArtNet" yields "2".
        ASSERT_TRUE(std::regex_search(devices, m, std::regex(R"(Device (\d+): ArtNet)"))) << devices;
        artnet_device = m[1];
        ASSERT_TRUE(std::regex_search(devices, m, std::regex(R"(Device (\d+): E1\.31)"))) << devices;
        e131_device = m[1];
        // OLA universe 1 takes Art-Net port address 1, universe 2 sACN universe 2.
        run("ola_patch -i -d " + artnet_device + " -p 0 -u 1");
        run("ola_patch -i -d " + e131_device + " -p 0 -u 2");
    }

    void TearDown() override {
        // The test for a positive pid matters: with -1, kill would signal every process it is
        // allowed to.
        if (daemon > 0) {
            kill(-daemon, SIGTERM);
            // Reaches the child even if it has not yet made its own group.
            kill(daemon, SIGTERM);
            // Waits for the daemon to end, so that it no longer writes into the folder being
            // removed.
            waitpid(daemon, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    std::string artnet_device, e131_device;
};

// The last frame ola_recorder wrote for `universe`, as its text.
std::string last_frame(const fs::path& show, int universe) {
    std::ifstream in(show);
    std::string line, last;
    // The space keeps universe 1 from matching a line that starts with "10".
    const std::string prefix = std::to_string(universe) + " ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) last = line.substr(prefix.size());
    // Empty when the file could not be read or holds no frame for the universe.
    return last;
}

TEST_F(Olad, ReceivesOurArtNetAndSacnUniverses) {
    const fs::path show = dir / "received.show";
    const pid_t recorder = spawn({"ola_recorder", "-r", show.string(), "-u", "1,2"});
    // Gives the recorder time to register before the first frame.
    std::this_thread::sleep_for(400ms);

    // Two outputs are needed because one output holds a single session; alternating protocols on
    // it would end the streams at every frame.
    NetworkOutput artnet, sacn;
    Levels a{}, b{};
    for (size_t i = 0; i < a.size(); ++i) {
        // One ramp rises and the other falls, both wrapping after 256 channels. They differ in
        // every channel, so swapped universes would be noticed.
        a[i] = uint8_t(i);
        b[i] = uint8_t(255 - i);
    }
    OutputTarget to_artnet;
    to_artnet.protocol = Protocol::artnet;
    to_artnet.universe = 1;
    to_artnet.destination = "127.0.0.1";
    OutputTarget to_sacn = to_artnet;
    to_sacn.protocol = Protocol::sacn;
    to_sacn.universe = 2;
    // 22 frames 23 ms apart take about half a second, so a lost frame does not decide the test.
    for (int frame = 0; frame < 22; ++frame) {
        auto sent_artnet = artnet.send(to_artnet, a);
        ASSERT_TRUE(sent_artnet) << sent_artnet.error();
        auto sent_sacn = sacn.send(to_sacn, b);
        ASSERT_TRUE(sent_sacn) << sent_sacn.error();
        std::this_thread::sleep_for(23ms);
    }
    // The recorder writes its file when interrupted.
    std::this_thread::sleep_for(200ms);
    kill(-recorder, SIGINT);
    // The file is complete only once the recorder has exited.
    waitpid(recorder, nullptr, 0);

    auto text = [](const Levels& l) {
        std::string out;
        for (size_t i = 0; i < l.size(); ++i) out += (i ? "," : "") + std::to_string(l[i]);
        return out;
    };
    EXPECT_EQ(last_frame(show, 1), text(a)) << "Art-Net";
    EXPECT_EQ(last_frame(show, 2), text(b)) << "sACN";
}

}  // namespace
}  // namespace orb::netdmx
