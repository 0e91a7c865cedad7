// A private PulseAudio server for tests, recording exactly what it plays.
//
// The server runs in a folder of its own (runtime folder, socket, home), takes anonymous clients
// on its socket and has one output: a pipe sink in float32 at the rate and channel count given
// (mono unless asked; stereo captures are interleaved left, right), timed by the system clock,
// writing every sample it plays (silence included) into a FIFO that a thread of the fixture
// reads. A capture taken this way is sample-exact for a stream in the sink's format;
// recording a null sink's monitor is not (it loses and zeroes stretches).
//
// A test may add an input: a pipe source that the fixture feeds with what the pipe sink plays,
// passed through a transform of the test's own (a room, a delay, nothing), so that a program
// recording the source hears its own output as through a room (AddPipeSource).
//
// The constructor points this process's environment at the server (SDL_AUDIODRIVER=pulseaudio,
// PULSE_SERVER=unix:<socket>), so SDL in this process and in child processes plays through it.
// The destructor stops the server, waits for it and removes its folder. Needs `pulseaudio` and
// `pactl` (Debian's pulseaudio and pulseaudio-utils); Available() is false when the server did
// not come up, with the reason in Error().
//
// Threading: one fixture per test; the capture is read under a mutex.
#pragma once

#include "testsupport/SoundCapture.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <mutex>
#include <optional>
#include <climits>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace soundtest {

class PulseServer {
public:
    // extraSinks: names of further outputs (null sinks, their description the name), for tests
    // of the device choice.
    explicit PulseServer(int rate, const std::vector<std::string>& extraSinks = {}, int channels = 1)
    {
        namespace fs = std::filesystem;
        char templ[] = "/tmp/tess_pulse_XXXXXX";
        if (::mkdtemp(templ) == nullptr) {
            m_error = "no temporary folder";
            return;
        }
        m_dir = templ;
        m_rate = rate;
        m_socket = m_dir + "/native";
        const std::string fifo = m_dir + "/capture.fifo";
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            m_error = "mkfifo failed";
            return;
        }
        {
            std::ofstream script(m_dir + "/server.pa");
            script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << m_socket << "\n"
                   << "load-module module-pipe-sink sink_name=capture file=" << fifo
                   << " format=float32le channels=" << channels << (channels == 2 ? " channel_map=front-left,front-right" : "")
                   << " rate=" << rate << " use_system_clock_for_timing=yes\n"
                   << "set-default-sink capture\n";
            for (const std::string& name : extraSinks)
                script << "load-module module-null-sink sink_name=" << name
                       << " sink_properties=device.description=" << name << "\n";
        }
        // The reader opens the FIFO first so that the server's writes never find it closed.
        m_reader = std::thread([this, fifo] { ReadCapture(fifo); });

        // HOME and the runtime folders inside our own folder: the server keeps its cookie and
        // state there and never meets a user's server. --disallow-exit and no idle exit keep it
        // up until we stop it; -n skips the system's default script; no D-Bus is needed.
        const std::vector<std::string> env = {
            "HOME=" + m_dir, "XDG_RUNTIME_DIR=" + m_dir, "XDG_CONFIG_HOME=" + m_dir + "/config",
            "PULSE_RUNTIME_PATH=" + m_dir + "/runtime", "PULSE_STATE_PATH=" + m_dir + "/state",
            "PATH=/usr/bin:/bin"};
        const std::vector<std::string> args = {
            "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit",
            "--disable-shm=yes", "--log-target=file:" + m_dir + "/server.log", "-F", m_dir + "/server.pa"};
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // fork rather than posix_spawn: the server is told to end with this process, so a test
        // that dies (a sanitizer's abort) leaves no server behind holding ctest's pipes.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execvpe("pulseaudio", argv.data(), envp.data());
            ::_exit(127);
        }
        if (m_pid < 0) {
            m_pid = -1;
            m_error = "pulseaudio cannot be started";
            return;
        }
        // Up when its socket takes a connection; a server that dies first is a failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Connectable()) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_error = "pulseaudio exited at start; see its log:\n" + Log();
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                m_error = "pulseaudio did not open its socket; see its log:\n" + Log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (const char* before = std::getenv("SDL_AUDIODRIVER")) m_driverBefore = before;
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        // Clients look for a cookie under HOME; anonymous access needs none, but without a HOME
        // of ours they would read the user's configuration.
        ::setenv("PULSE_CLIENTCONFIG", (m_dir + "/client.conf").c_str(), 1);
        std::ofstream(m_dir + "/client.conf") << "autospawn = no\n";
        m_available = true;
    }

    ~PulseServer()
    {
        RemovePipeSource();
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT); // a test may have left it stopped
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        // The server's end is closed now; a reader still waiting in open() is released by a
        // writer of our own.
        m_stopReading = true;
        const int unblock = ::open((m_dir + "/capture.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
        if (m_reader.joinable()) m_reader.join();
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_CLIENTCONFIG");
        if (m_available) {
            if (m_driverBefore) ::setenv("SDL_AUDIODRIVER", m_driverBefore->c_str(), 1);
            else ::unsetenv("SDL_AUDIODRIVER");
        }
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Available() const { return m_available; }
    const std::string& Error() const { return m_error; }
    std::string Server() const { return "unix:" + m_socket; }

    // Samples played so far (silence included), from the server's start.
    std::size_t Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_capture.size();
    }
    std::vector<float> Capture() const
    {
        std::lock_guard lock(m_mutex);
        return m_capture;
    }
    // Waits until pred(capture) holds or `limit` passes; the waits in tests are on conditions,
    // with generous limits, never on time alone.
    bool WaitFor(const std::function<bool(const std::vector<float>&)>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_mutex);
        return m_grown.wait_for(lock, limit, [&] { return pred(m_capture); });
    }
    // Waits until `samples` more samples than now have been played.
    bool WaitForMore(std::size_t samples, std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const std::size_t target = Size() + samples;
        return WaitFor([target](const std::vector<float>& c) { return c.size() >= target; }, limit);
    }

    // Waits until the capture ends in `samples` of silence (exact zeros): the index at which
    // that silence begins, so that a test taking what follows from there starts in silence
    // whatever came after the wait; empty when `limit` passed first. A capture shorter than
    // `samples` does not count.
    std::optional<std::size_t> WaitForSilence(std::size_t samples,
                                              std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        std::optional<std::size_t> begin;
        WaitFor([&](const std::vector<float>& c) {
            if (TrailingSilence(c) < samples) return false;
            begin = c.size() - samples;
            return true;
        }, limit);
        return begin;
    }
    // Waits until a sound (a non-zero sample) has arrived at or after index `from`: the index of
    // its first sample, empty when `limit` passed first.
    std::optional<std::size_t> WaitForSound(std::size_t from,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        std::size_t at = from;
        const bool heard = WaitFor([&](const std::vector<float>& c) {
            at = FirstSound(c, at);
            return at < c.size();
        }, limit);
        return heard ? std::optional<std::size_t>(at) : std::nullopt;
    }

    // When the first non-zero sample at or after index `from` reached the server's output: the
    // arrival of its block in the FIFO plus its place in the block at the sink's rate (the pipe
    // sink writes a block as it begins to play it). Empty while there is none.
    std::optional<std::chrono::steady_clock::time_point> FirstSoundTime(std::size_t from) const
    {
        std::lock_guard lock(m_mutex);
        const std::size_t j = FirstSound(m_capture, from);
        if (j >= m_capture.size()) return std::nullopt;
        std::size_t blockStart = 0;
        for (const auto& [end, time] : m_arrivals) {
            if (end > j)
                return time + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(j - blockStart) / m_rate));
            blockStart = end;
        }
        return std::nullopt;
    }

    // Turns a block of what the sink played into the samples written into the source (any
    // number; state between calls is the transform's own).
    using Transform = std::function<void(const float* played, std::size_t count, std::vector<float>& out)>;

    // Loads a pipe source `name` (float32 at the server's rate, mono or of two channels whose
    // frames the transform writes interleaved; its description the name) and makes it the
    // default input; from now on every sample the sink plays goes through `transform` into it,
    // on a thread of the fixture. One source at a time.
    bool AddPipeSource(const std::string& name, Transform transform, int channels = 1)
    {
        if (!m_available || m_sourceModule >= 0) return false;
        // The module makes the FIFO itself and refuses one that exists.
        const std::string fifo = m_dir + "/" + name + ".source.fifo";
        const std::string answer =
            Pactl("load-module module-pipe-source source_name=" + name + " file=" + fifo +
                  " format=float32le channels=" + std::to_string(channels) +
                  (channels == 2 ? " channel_map=front-left,front-right" : "") + " rate=" + std::to_string(m_rate) +
                  " source_properties=device.description=" + name);
        if (answer.empty() || answer[0] < '0' || answer[0] > '9') return false;
        m_sourceModule = std::atoi(answer.c_str());
        Pactl("set-default-source " + name);
        // The module holds the FIFO open for reading, so this open does not wait.
        m_sourceFd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (m_sourceFd < 0) return false;
        m_sourceStalled = false;
        {
            std::lock_guard lock(m_mutex);
            m_forwardFrom = m_capture.size();
            m_stopForwarding = false;
        }
        m_forwarder = std::thread([this, transform = std::move(transform)] { Forward(transform); });
        return true;
    }

    // Stops feeding the source and unloads it: to a recording program the input device vanishes.
    void RemovePipeSource()
    {
        if (m_forwarder.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_stopForwarding = true;
            }
            m_grown.notify_all();
            m_forwarder.join();
        }
        if (m_sourceFd >= 0) {
            ::close(m_sourceFd);
            m_sourceFd = -1;
        }
        if (m_sourceModule >= 0) {
            Pactl("unload-module " + std::to_string(m_sourceModule));
            m_sourceModule = -1;
        }
    }

    // Samples written into the pipe source so far.
    std::vector<float> Forwarded() const
    {
        std::lock_guard lock(m_mutex);
        return m_forwarded;
    }

    // `pactl` against this server: its output, to read a stream's sample format and rate.
    std::string Pactl(const std::string& arguments) const
    {
        const std::string command = "PULSE_SERVER=" + Server() + " pactl " + arguments + " 2>&1";
        std::string out;
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[512];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            ::pclose(p);
        }
        return out;
    }

    // The names of the outputs that the streams connected now play on, one for each stream;
    // empty while none is connected.
    std::vector<std::string> StreamSinks() const
    {
        // "list short sinks": index, name, ...; "list short sink-inputs": index, sink index, ...
        std::map<std::string, std::string> names;
        std::istringstream sinks(Pactl("list short sinks"));
        for (std::string line; std::getline(sinks, line);) {
            std::istringstream fields(line);
            std::string index, name;
            if (fields >> index >> name) names[index] = name;
        }
        std::vector<std::string> out;
        std::istringstream inputs(Pactl("list short sink-inputs"));
        for (std::string line; std::getline(inputs, line);) {
            std::istringstream fields(line);
            std::string index, sink;
            if (fields >> index >> sink) out.push_back(names.count(sink) ? names[sink] : sink);
        }
        return out;
    }
    // Waits until a stream plays on the output `sink` (a client connects a moment after its
    // start; a process started on a busy machine, later still).
    bool WaitForStreamOn(const std::string& sink, std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::vector<std::string> on = StreamSinks();
            if (std::find(on.begin(), on.end(), sink) != on.end()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // A further output plugged in while the server runs (a null sink, its description the
    // name): the module's index for UnloadModule, or -1.
    int LoadSink(const std::string& name) const
    {
        const std::string out = Pactl("load-module module-null-sink sink_name=" + name +
                                      " sink_properties=device.description=" + name);
        try {
            return std::stoi(out);
        } catch (...) {
            return -1;
        }
    }
    // Unplugs what LoadSink plugged in.
    bool UnloadModule(int module) const { return Pactl("unload-module " + std::to_string(module)).empty(); }

    // The server hung (stopped with SIGSTOP) and answering again; and the server's end, as a
    // crash or a session's end would bring it.
    void Freeze() const { if (m_pid > 0) ::kill(m_pid, SIGSTOP); }
    void Thaw() const { if (m_pid > 0) ::kill(m_pid, SIGCONT); }
    void Kill()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    std::string Log() const
    {
        std::ifstream in(m_dir + "/server.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    bool Connectable() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_socket.c_str());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    void Forward(const Transform& transform)
    {
        std::vector<float> block, out;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_grown.wait(lock, [&] { return m_stopForwarding || m_capture.size() > m_forwardFrom; });
                if (m_stopForwarding) return;
                block.assign(m_capture.begin() + static_cast<std::ptrdiff_t>(m_forwardFrom), m_capture.end());
                m_forwardFrom = m_capture.size();
            }
            out.clear();
            transform(block.data(), block.size(), out);
            // Pieces of at most PIPE_BUF bytes (whole frames of one or two channels), which a FIFO takes whole or not at all. A source
            // that nobody records stops reading: after a second of waiting its samples are
            // dropped, piece by piece without waiting, until it reads again, so that a recorder
            // opened later hears the present and not a backlog.
            constexpr std::size_t kPiece = PIPE_BUF / sizeof(float);
            for (std::size_t at = 0; at < out.size(); at += kPiece) {
                const std::size_t count = std::min(kPiece, out.size() - at);
                bool written = false;
                for (int waited = 0;; waited += 20) {
                    const ssize_t n = ::write(m_sourceFd, out.data() + at, count * sizeof(float));
                    if (n == static_cast<ssize_t>(count * sizeof(float))) {
                        written = true;
                        break;
                    }
                    if (n >= 0 || errno != EAGAIN) return;
                    if (m_sourceStalled || waited >= 1000) break;
                    {
                        std::lock_guard lock(m_mutex);
                        if (m_stopForwarding) return;
                    }
                    pollfd p{m_sourceFd, POLLOUT, 0};
                    ::poll(&p, 1, 20);
                }
                m_sourceStalled = !written;
                if (written) {
                    std::lock_guard lock(m_mutex);
                    m_forwarded.insert(m_forwarded.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                                       out.begin() + static_cast<std::ptrdiff_t>(at + count));
                }
            }
        }
    }

    void ReadCapture(const std::string& fifo)
    {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        std::vector<char> pending;
        char buffer[16384];
        while (!m_stopReading) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.insert(pending.end(), buffer, buffer + n);
            const std::size_t whole = pending.size() / sizeof(float);
            {
                std::lock_guard lock(m_mutex);
                const std::size_t at = m_capture.size();
                m_capture.resize(at + whole);
                std::memcpy(m_capture.data() + at, pending.data(), whole * sizeof(float));
                if (whole > 0) m_arrivals.emplace_back(m_capture.size(), std::chrono::steady_clock::now());
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(float)));
            m_grown.notify_all();
        }
        ::close(fd);
    }

    std::string m_dir, m_socket, m_error;
    pid_t m_pid = -1;
    bool m_available = false;
    std::optional<std::string> m_driverBefore; // SDL_AUDIODRIVER before the server took it
    std::atomic<bool> m_stopReading{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_grown;
    std::vector<float> m_capture;
    std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> m_arrivals; // block end, time
    int m_rate = 0;
    // The pipe source, when a test added one.
    int m_sourceModule = -1;
    int m_sourceFd = -1;
    std::thread m_forwarder;
    std::size_t m_forwardFrom = 0; // first capture sample not yet forwarded
    bool m_stopForwarding = false; // under m_mutex
    bool m_sourceStalled = false;  // the forwarding thread's: the source stopped reading
    std::vector<float> m_forwarded;
};

} // namespace soundtest
