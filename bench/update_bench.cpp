// The updater's costs: a check against an HTTPS server on loopback, and the
// signature check of a 100 MB archive next to `sha256sum` of the same file
// (the check must keep up with reading the disk).
//
//   update_bench [DIR]    (a scratch folder, /tmp by default)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "update/minisign.h"
#include "update/update.h"

#include "figures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace orb::update;

namespace {

// Answers an empty string for a file that does not exist yet, which the wait for the server's port
// relies on.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes through the shell, so redirections and & work in the command. A status other than 0 ends
// the benchmark.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Keeps the fastest run, since other work on the machine can only make a run slower. The start
// value is larger than any real time, so the first run replaces it.
template <class F>
double best_ms(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps two benchmarks running at once out of each other's files.
    fs::path dir = fs::path(argc > 1 ? argv[1] : "/tmp") / ("orb-update-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();

    // 100 MB of incompressible bytes, signed by minisign (prehashed, as it signs by default).
    {
        // The block around this stream closes it, so all the data is written out before minisign
        // opens the file.
        std::ofstream out(dir / "archive.tar.gz", std::ios::binary);
        // The fixed seed gives the same archive on each run.
        std::mt19937_64 rng(42);
        std::string block(1 << 20, '\0');
        for (int mb = 0; mb < 100; ++mb) {
            // Each draw fills 8 bytes, and the block size of 1048576 divides evenly by 8, so the
            // last copy ends exactly at the end of the block.
            for (std::size_t i = 0; i < block.size(); i += 8) {
                auto v = rng();
                std::memcpy(block.data() + i, &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // -W makes a key without a password, so the signing step below runs without a prompt.
    run("minisign -G -W -f -p " + d + "/k.pub -s " + d + "/k.key >/dev/null");
    run("minisign -S -s " + d + "/k.key -m " + d + "/archive.tar.gz -t bench >/dev/null");
    PublicKey key = parse_public_key(read(dir / "k.pub"));
    Signature sig = parse_signature(read(dir / "archive.tar.gz.minisig"));
    run("cat " + d + "/archive.tar.gz > /dev/null");  // both read from the page cache

    double verify = best_ms(3, [&] { verify_file(dir / "archive.tar.gz", sig, key, 200u << 20); });
    // This time includes starting a shell and the sha256sum process, while the verification runs
    // inside this program.
    double sha = best_ms(3, [&] { run("sha256sum " + d + "/archive.tar.gz > /dev/null"); });
    // 100 MB over a time in ms is 100e3 / ms in MB/s: 500 ms gives 200 MB/s.
    std::printf("verify 100 MB (minisign, BLAKE2b + Ed25519): %8.1f ms  (%.0f MB/s)\n", verify, 100e3 / verify);
    std::printf("sha256sum of the same file:                  %8.1f ms  (%.0f MB/s)\n", sha, 100e3 / sha);
    std::printf("verification / sha256sum:                    %8.2f\n", verify / sha);

    // An update check against a loopback HTTPS server with its own authority.
    std::string testing = ORB_UPDATE_TESTING_DIR;
    run(testing + "/make_ca.sh " + d);
    // The version offered is above the 0.1.21 set in the options, and the entry is keyed by the
    // platform this program runs on.
    nlohmann::json manifest = {{"version", "9.9.9"}, {"notes", "n"}, {"date", "d"},
                               {"platforms", {{current_platform(), {{"url", "https://127.0.0.1/x"}, {"signature", "s"}, {"size", 1}}}}}};
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server starts.
    std::ofstream(dir / "manifest.json") << manifest.dump();
    std::ofstream(dir / "routes.json") << nlohmann::json({{kManifestPath, {{"file", d + "/manifest.json"}}}}).dump();
    // The & lets the shell return while the server goes on. The server's output becomes the port
    // file, and $! saves its process id for the kill at the end.
    run("python3 " + testing + "/https_server.py " + d + "/server.pem " + d + "/server.key " + d + "/routes.json > " + d +
        "/port 2>/dev/null & echo $! > " + d + "/pid");
    // Polls until the server has written its port, for about 10 s at most.
    for (int i = 0; i < 200 && read(dir / "port").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string port = read(dir / "port");
    port = port.substr(0, port.find('\n'));
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / kSettingsFileName)
        << nlohmann::json({{"updateEndpoint", "https://127.0.0.1:" + port}, {"updateCaFile", d + "/ca.pem"}}).dump();
    UpdaterOptions options;
    options.data_dir = dir / "data";
    options.executable = "/nowhere";
    options.version = "0.1.21";
    Updater updater(options);
    // A check that fails measures nothing.
    auto check_once = [&] {
        auto checked = updater.check();
        if (!checked) orb::bench::no_figure("update check", checked.error());
    };
    // Timed apart, so that costs paid only on the first check stay out of the best of 10.
    double first = best_ms(1, check_once);
    double check = best_ms(10, check_once);
    std::printf("update check against loopback: first %.1f ms, best of 10 %.1f ms (TLS handshake included)\n", first, check);

    // The shell started the server, so its id comes from the pid file, which has to be read before
    // the folder is removed.
    kill(std::stoi(read(dir / "pid")), SIGTERM);
    fs::remove_all(dir);
    return 0;
}
