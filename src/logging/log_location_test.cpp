// Where the running program puts its log file, seen from outside: the real
// executable in call mode, with nothing in its environment but what each
// case sets. libserialport's own debug switch makes the hardware scan write
// records, so the file must appear.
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
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Runs the executable in `cwd` with exactly `env` as its environment.
ProgramRun run_program(const fs::path& cwd, std::vector<std::string> env, const std::vector<std::string>& args) {
    const fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_s = {ORB_EXECUTABLE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn has no portable chdir action in glibc 2.36: change ours around it.
    const fs::path back = fs::current_path();
    fs::current_path(cwd);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    fs::current_path(back);
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun r;
    if (rc != 0) return r;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "orb-logloc-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<fs::path> log_files_under(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == "orbelune.log") out.push_back(e.path());
    return out;
}

TEST(LogLocation, DataFolderOrTheWorkingFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> env;  // "$T" stands for the case's temporary folder
        std::string expected;          // relative to it
    };
    const std::string app = std::string(ORB_APP_ID);
    const Case cases[] = {
        {"neither HOME nor XDG_DATA_HOME: the working folder", {}, "work/orbelune.log"},
        {"HOME only", {"HOME=$T/home"}, "home/.local/share/" + app + "/orbelune.log"},
        {"XDG_DATA_HOME before HOME", {"HOME=$T/home", "XDG_DATA_HOME=$T/xdg"}, "xdg/" + app + "/orbelune.log"},
        {"a relative XDG_DATA_HOME is not used", {"HOME=$T/home", "XDG_DATA_HOME=rel"},
         "home/.local/share/" + app + "/orbelune.log"},
        {"empty HOME counts as none", {"HOME="}, "work/orbelune.log"},
    };
    for (const auto& c : cases) {
        TempDir t;
        fs::create_directories(t.path() / "work");
        fs::create_directories(t.path() / "home");
        std::vector<std::string> env = {"LIBSERIALPORT_DEBUG=1", "PULSE_SERVER=unix:" + (t.path() / "no-server").string()};
        for (auto e : c.env) {
            if (auto at = e.find("$T"); at != std::string::npos) e.replace(at, 2, t.path().string());
            env.push_back(e);
        }
        ProgramRun r = run_program(t.path() / "work", env, {"call", "get_available_hardware"});
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        auto answer = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(answer.is_array() && answer.size() >= 4) << c.name << ": " << r.out;
        EXPECT_EQ(answer.back()["id"], "video-sim-1") << c.name;

        auto logs = log_files_under(t.path());
        ASSERT_EQ(logs.size(), 1u) << c.name;
        EXPECT_EQ(logs[0], t.path() / c.expected) << c.name;
        std::string text = read_file(logs[0]);
        EXPECT_NE(text.find(" [DEBUG] [SYS] sp_list_ports("), std::string::npos) << c.name << ":\n" << text.substr(0, 400);
        // In call mode the console copy goes to standard error, standard output holds the answer only.
        EXPECT_NE(r.err.find("[DEBUG] [SYS] sp_list_ports"), std::string::npos) << c.name;
    }
}

}  // namespace
