/*
 * Records what a sink plays by running parec as a child process and reading its output through a
 * pipe on a separate thread. That thread appends samples and, for each read, notes the running
 * frame count with its arrival time; both sit under one mutex. From these notes the time queries
 * convert between frame numbers and clock times. The free functions at the end measure level,
 * loudness and pitch on a copy of the captured stereo samples.
 */
#include "test_support/pulse_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

extern char** environ;

namespace orb::audio::testing {

namespace {

// Spawns `argv` with PULSE_SERVER set; stdin from `in_fd`, stdout to `out_fd`
// when given (>= 0).
pid_t spawn(const std::vector<std::string>& args, const std::string& server, int in_fd, int out_fd) {
    std::vector<std::string> env_strings;
    // An inherited PULSE_SERVER is left out, so that the child sees just the one added below.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PULSE_SERVER=", 0) != 0) env_strings.push_back(*e);
    env_strings.push_back("PULSE_SERVER=" + server);
    std::vector<char*> env, argv;
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings.
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawnp returns an error number and may leave pid unspecified, so failure is mapped to
    // -1 here.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end_child(pid_t pid) {
    // Without this check, kill(-1) would signal every process we may signal, and kill(0) our own
    // group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string rate_text() { return "--rate=" + std::to_string(PulseCapture::kRate); }
std::string channels_text() { return "--channels=" + std::to_string(PulseCapture::kChannels); }

}  // namespace

PulseCapture::PulseCapture(const std::string& server, const std::string& sink, bool keep_awake) {
    if (keep_awake) {
        // Endless zero bytes are silence in s16le, so pacat plays on until it is ended.
        int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
        pacat_ = spawn({"pacat", "-d", sink, "--raw", "--format=s16le", rate_text(), channels_text()}, server, zero, -1);
        ::close(zero);
    }
    int fds[2];
    // Without a pipe parec_ stays -1, and running() answers false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    parec_ = spawn({"parec", "-d", sink + ".monitor", "--raw", "--format=s16le", rate_text(), channels_text(),
                    "--latency-msec=5"},
                   server, -1, fds[1]);
    ::close(fds[1]);
    // Our copy of the write end is closed by now, so the reader sees end of file once parec exits.
    pipe_ = fds[0];
    if (parec_ > 0) reader_ = std::thread([this] { read_loop(); });
}

// The order matters: ending parec closes the pipe's last write end, which makes read() return 0
// and lets the thread finish. Only after the join may the descriptor be closed.
PulseCapture::~PulseCapture() {
    end_child(parec_);
    if (reader_.joinable()) reader_.join();
    if (pipe_ >= 0) ::close(pipe_);
    end_child(pacat_);
}

void PulseCapture::read_loop() {
    std::vector<char> buf(4096);
    size_t carry = 0;  // bytes of a partial frame kept from the last read
    for (;;) {
        ssize_t n = ::read(pipe_, buf.data() + carry, buf.size() - carry);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Stamped before taking the lock, so that waiting for another thread doesn't shift the
        // arrival time.
        auto now = Clock::now();
        size_t bytes = carry + size_t(n);
        // A frame is 4 bytes, and a read may end inside one: of 1026 bytes, 1024 are stored and 2
        // move to the front of the buffer for the next read.
        size_t whole = bytes / (2 * kChannels) * (2 * kChannels);
        std::lock_guard lock(mutex_);
        const auto* s = reinterpret_cast<const int16_t*>(buf.data());
        samples_.insert(samples_.end(), s, s + whole / 2);
        blocks_.push_back({samples_.size() / kChannels, now});
        carry = bytes - whole;
        std::copy(buf.begin() + long(whole), buf.begin() + long(bytes), buf.begin());
    }
}

// Asks for more than 2400 new frames (50 ms) beyond those present at the call, so old samples
// don't count as flow.
bool PulseCapture::wait_until_flowing(std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    size_t start = frames();
    while (Clock::now() < until) {
        if (frames() > start + kRate / 20) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<int16_t> PulseCapture::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

size_t PulseCapture::frames() const {
    std::lock_guard lock(mutex_);
    return samples_.size() / kChannels;
}

// Finds the block holding the frame and counts back from its end: frame 4320 in a block ending at
// 4800 came 480 frames, or 10 ms, before the block's arrival. A frame not yet captured gives the
// latest possible time.
PulseCapture::Clock::time_point PulseCapture::time_of(size_t index) const {
    std::lock_guard lock(mutex_);
    for (const auto& b : blocks_) {
        if (b.end_frame > index) {
            auto ahead = std::chrono::duration<double>(double(b.end_frame - index) / kRate);
            return b.arrived - std::chrono::duration_cast<Clock::duration>(ahead);
        }
    }
    return Clock::time_point::max();
}

// Counts back from the first block that arrived at or after `t`, stopping at frame 0. A time past
// the last block gives the number of frames so far.
size_t PulseCapture::frame_at(Clock::time_point t) const {
    std::lock_guard lock(mutex_);
    for (const auto& b : blocks_) {
        if (b.arrived >= t) {
            double behind = std::chrono::duration<double>(b.arrived - t).count() * kRate;
            return b.end_frame > size_t(behind) ? b.end_frame - size_t(behind) : 0;
        }
    }
    return blocks_.empty() ? 0 : blocks_.back().end_frame;
}

size_t first_frame_above(const std::vector<int16_t>& stereo, size_t from, double level) {
    const int threshold = int(level * 32768.0);
    // Widened to int first, because the absolute value of -32768 doesn't fit in 16 bits.
    for (size_t f = from; f < stereo.size() / 2; ++f)
        if (std::abs(int(stereo[2 * f])) > threshold || std::abs(int(stereo[2 * f + 1])) > threshold) return f;
    return SIZE_MAX;
}

double channel_rms(const std::vector<int16_t>& stereo, unsigned channel, size_t from, size_t to) {
    // `to` may lie past the end; an empty range gives 0.
    to = std::min(to, stereo.size() / 2);
    if (from >= to) return 0;
    double sum = 0;
    for (size_t f = from; f < to; ++f) {
        double v = stereo[2 * f + channel] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(to - from));
}

double channel_frequency(const std::vector<int16_t>& stereo, unsigned channel, size_t from, size_t to,
                         unsigned rate) {
    to = std::min(to, stereo.size() / 2);
    size_t crossings = 0;
    // Starts one frame in, as each sample is compared with the one before. Over 4800 frames at
    // 48000 Hz, 100 crossings give 1000 Hz, and one crossing more or less shifts the result by 10
    // Hz.
    for (size_t f = from + 1; f < to; ++f)
        if (stereo[2 * (f - 1) + channel] < 0 && stereo[2 * f + channel] >= 0) ++crossings;
    return to > from ? double(crossings) * rate / double(to - from) : 0;
}

}  // namespace orb::audio::testing
