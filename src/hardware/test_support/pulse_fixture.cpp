/*
 * Runs a private sound server for tests by calling a helper script with "start" or "stop" and a
 * temporary folder. The constructor makes the folder and starts the server, and the destructor
 * restores the environment, stops the server and deletes the folder. An empty folder_ means that
 * no folder could be made, and the stop and restart paths then do nothing.
 */
#include "hardware/test_support/pulse_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orb::testing {

namespace {

// Runs the helper script and answers its exit status (-1 when it did not run).
int run_script(const std::vector<std::string>& args, std::string& output) {
    // The process id and this counter together keep the output files of parallel test processes
    // and repeated calls apart.
    static std::atomic<int> counter{0};
    std::string out_file = std::filesystem::temp_directory_path() /
                           ("orb-pulse-out-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn. argv[0] must be a path,
    // since posix_spawn does not search PATH.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) {
        // A signal can interrupt the wait; trying again makes sure the child's status is
        // collected.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::ifstream in(out_file);
    std::stringstream buf;
    buf << in.rdbuf();
    output = buf.str();
    std::filesystem::remove(out_file);
    if (rc != 0) return -1;
    // A script ended by a signal has no exit status and also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PrivatePulse::PrivatePulse(std::vector<PulseSink> sinks) : sinks_(sinks) {
    // mkdtemp writes the final name over the X characters, so it needs a modifiable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "orb-pulse-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        error_ = "cannot make a temporary folder";
        return;
    }
    folder_ = tmpl;
    std::vector<std::string> args = {ORB_TEST_PULSE_SCRIPT, "start", folder_};
    for (const auto& s : sinks) args.push_back(s.name + "=" + s.description);
    std::string output;
    int status = run_script(args, output);
    started_ = status == 0;
    if (!started_) error_ = "scripts/test-pulse.sh start failed (status " + std::to_string(status) + "); see " + folder_ + "/pulse.log";
}

PrivatePulse::~PrivatePulse() {
    // saved_server_ is empty when the variable was not set before, and it is then removed rather
    // than set to an empty value.
    if (set_in_process_) {
        if (saved_server_)
            ::setenv("PULSE_SERVER", saved_server_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }
    if (folder_.empty()) return;
    std::string output;
    run_script({ORB_TEST_PULSE_SCRIPT, "stop", folder_}, output);
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

bool PrivatePulse::restart() {
    if (folder_.empty()) return false;
    std::string output;
    run_script({ORB_TEST_PULSE_SCRIPT, "stop", folder_}, output);
    // The killed server may linger as a zombie until its reaper gets to it;
    // its pid file would make the new one think it still runs.
    std::error_code ec;
    std::filesystem::remove(folder_ + "/run/pid", ec);
    std::vector<std::string> args = {ORB_TEST_PULSE_SCRIPT, "start", folder_};
    for (const auto& s : sinks_) args.push_back(s.name + "=" + s.description);
    started_ = run_script(args, output) == 0;
    return started_;
}

void PrivatePulse::stop() {
    if (folder_.empty()) return;
    std::string output;
    run_script({ORB_TEST_PULSE_SCRIPT, "stop", folder_}, output);
    started_ = false;
}

std::string PrivatePulse::server() const { return "unix:" + folder_ + "/native"; }

std::vector<std::string> PrivatePulse::client_environment() const { return {"PULSE_SERVER=" + server()}; }

void PrivatePulse::use_in_this_process() {
    // Only the first call saves the old value; a second one would otherwise record this server's
    // own address as the value to restore.
    if (!set_in_process_) {
        if (const char* old = std::getenv("PULSE_SERVER")) saved_server_ = old;
        set_in_process_ = true;
    }
    ::setenv("PULSE_SERVER", server().c_str(), 1);
}

}  // namespace orb::testing
