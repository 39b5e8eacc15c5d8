// What the logger and the project file commands cost, next to the plain
// system operations they are built from:
//   - one log record (format, console copy to /dev/null, open-append-close,
//     one event) against one write() of the same line to a file kept open,
//     with one and with four writer threads;
//   - loading and saving a 20 MB project text against `cp` of the same file.
// The ratios are printed after the table.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "bridge/events.h"
#include "logging/logger.h"
#include "project_files/project_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kMessage(100, 'm');
constexpr size_t kProjectBytes = 20u << 20;

struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "orb-core-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// The logger as the running program has it: installed, UI handle set, one window listening.
void ensure_logger() {
    static bool done = [] {
        static orb::bridge::EventChannel channel;
        channel.add_sink([](const std::string&, const std::string& payload) { benchmark::DoNotOptimize(payload.size()); });
        orb::logging::install(folder().path);
        orb::logging::set_console_stream(std::fopen("/dev/null", "w"));
        orb::bridge::set_app_handle(&channel);
        return true;
    }();
    (void)done;
}

void BM_LogRecord(benchmark::State& state) {
    ensure_logger();
    for (auto _ : state) orb::logging::log(orb::logging::Level::info, "roruzuze_app_lib::dmx", kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRecord)->Threads(1)->Threads(4)->UseRealTime();

void BM_PlainWrite(benchmark::State& state) {
    static int fd = ::open((folder().path / "plain.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string line = "2025-03-07 09:05:03.042 [INFO] [DMX] " + kMessage + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWrite)->Threads(1)->Threads(4)->UseRealTime();

const fs::path& project_source() {
    static fs::path path = [] {
        fs::path p = folder().path / "source.orbld";
        std::string text;
        text.reserve(kProjectBytes);
        while (text.size() < kProjectBytes) text += R"({"id":"c0ffee","type":"dmx","start":1.25,"levels":[0,255,128]},)";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_LoadProject20MB(benchmark::State& state) {
    const std::string path = project_source().string();
    for (auto _ : state) {
        auto answer = orb::project_files::load_project_file({path});
        if (answer.failed()) state.SkipWithError(answer.error().c_str());
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(state.iterations() * kProjectBytes);
}
BENCHMARK(BM_LoadProject20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveProject20MB(benchmark::State& state) {
    auto loaded = orb::project_files::load_project_file({project_source().string()});
    const std::string text = loaded.value().get<std::string>();
    const std::string target = (folder().path / "saved.orbld").string();
    for (auto _ : state) {
        auto answer = orb::project_files::save_project_file({target, text});
        if (answer.failed()) state.SkipWithError(answer.error().c_str());
    }
    state.SetBytesProcessed(state.iterations() * kProjectBytes);
}
BENCHMARK(BM_SaveProject20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the system's own copy, process start included, as a user would run it.
void BM_CpCommand20MB(benchmark::State& state) {
    std::string src = project_source().string();
    std::string dst = (folder().path / "copied.orbld").string();
    std::string cp = "cp";
    char* argv[] = {cp.data(), src.data(), dst.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) state.SkipWithError("cannot run cp");
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(state.iterations() * kProjectBytes);
}
BENCHMARK(BM_CpCommand20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's real time per iteration, by name, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // seconds per iteration
};

void print_ratio(const RatioReporter& rep, const char* label, const std::string& ours, const std::string& peer) {
    auto a = rep.times.find(ours), b = rep.times.find(peer);
    if (a == rep.times.end() || b == rep.times.end() || b->second <= 0) return;
    std::printf("%-44s %8.2fx  (%s vs %s)\n", label, a->second / b->second, ours.c_str(), peer.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (time per operation, ours / plain):\n");
    print_ratio(reporter, "log record vs write() to an open file, 1 thread", "BM_LogRecord/real_time/threads:1",
                "BM_PlainWrite/real_time/threads:1");
    print_ratio(reporter, "log record vs write() to an open file, 4 threads", "BM_LogRecord/real_time/threads:4",
                "BM_PlainWrite/real_time/threads:4");
    print_ratio(reporter, "load 20 MB project vs cp", "BM_LoadProject20MB/real_time", "BM_CpCommand20MB/real_time");
    print_ratio(reporter, "save 20 MB project vs cp", "BM_SaveProject20MB/real_time", "BM_CpCommand20MB/real_time");
    benchmark::Shutdown();
    return 0;
}
