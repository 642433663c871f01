#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// CLOCK_MONOTONIC in microseconds: the program's own clock
// (platform/core/clock.cpp), which its trace reads too.
std::int64_t MonotonicMicros();

namespace support {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using ::MonotonicMicros;

// A fresh directory under the system's temporary one, removed with the guard.
class TempDir {
public:
    explicit TempDir(const std::string& prefix, fs::perms perms = fs::perms::owner_all);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Variables to set (value) or remove (nullopt).
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Launch {
    std::vector<std::string> argv; // argv[0] is an absolute path
    // On top of this process's environment, less the entries that start
    // with one of `drop`.
    Environment env;
    // The caller's display, session and SDL settings must not leak in.
    std::vector<std::string> drop { "DISPLAY=", "XAUTHORITY=", "WAYLAND_DISPLAY=", "SDL_" };
    fs::path cwd;
    fs::path out; // empty: /dev/null
    fs::path err; // empty: /dev/null; the same path as out: shares its file
    int err_fd { -1 }; // when set, standard error instead of err (a pipe's end, say)
    int pass_fd { -1 }; // becomes fd 3 in the child
    // Limits the child starts under (RLIMIT_AS, ...: soft and hard).
    std::vector<std::pair<int, rlim_t>> limits;
    // Grace after SIGTERM before SIGKILL when the guard ends it.
    SteadyClock::duration grace { 0s };
};

// A process in its own process group, ended with its group (TERM, then KILL)
// and reaped when the guard goes, unless it has ended already.
class Child {
public:
    explicit Child(Launch launch);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // The monotonic moment just before the fork.
    std::int64_t SpawnMicros() const { return m_spawn_us; }
    // The wait status once it has ended, waiting up to the timeout.
    std::optional<int> Wait(SteadyClock::duration timeout);
    bool Running() { return !Wait(0s); }
    // Once it has ended: the largest resident set, in kilobytes, of it and
    // of each child it waited for (wait4's ru_maxrss).
    long PeakResidentKb() const { return m_peak_resident_kb; }
    void Signal(int signal);
    void Stop();

private:
    pid_t m_pid { -1 };
    std::int64_t m_spawn_us { 0 };
    SteadyClock::duration m_grace;
    std::optional<int> m_status;
    long m_peak_resident_kb { 0 };
};

// Runs a helper tool to its end on the display; returns its exit code, or -1.
int RunTool(std::vector<std::string> argv, const std::string& display, SteadyClock::duration timeout = 10s,
    SteadyClock::duration grace = 0s);

// Describes a wait status for messages.
std::string DescribeStatus(const std::optional<int>& status);

// The whole file as it is now; empty when it cannot be read.
std::string ReadWholeFile(const fs::path& path);

// What a program run to its end printed, and its exit code (-1 when it was
// killed or did not run).
struct RunResult {
    int code { -1 };
    std::string out;
    std::string err;
    // As Child::PeakResidentKb.
    long peak_resident_kb { 0 };
};

// Runs a program to its end, its output caught in a scratch directory,
// ending its process group after `timeout`.
RunResult RunToEnd(Launch launch, SteadyClock::duration timeout = std::chrono::minutes(2));

struct XvfbOptions {
    fs::path executable;
    int width { 1920 };
    int height { 1080 };
    bool open_access { false }; // -ac: clients of other users may connect
    std::vector<std::string> extra_args; // more screens, +xinerama ...
    fs::path log; // empty: /dev/null
    SteadyClock::duration start_timeout { 20s };
};

// A private Xvfb on a free display (-displayfd); ended with the guard.
class Xvfb {
public:
    explicit Xvfb(const XvfbOptions& options);
    const std::string& Name() const { return m_name; }
    // Ends the server at once, as a crash would.
    void Kill() { m_child->Signal(SIGKILL); }

private:
    std::unique_ptr<Child> m_child;
    std::string m_name;
};

struct WestonOptions {
    fs::path executable;
    std::string x_display; // the X server its x11 backend opens its output on
    int width { 1920 }; // its window on the X server, in device pixels
    int height { 1080 };
    int scale { 1 };
    fs::path dir; // holds its runtime directory and its log
    bool xwayland { false };
    SteadyClock::duration start_timeout { 20s };
};

// weston nested in an X server through its x11 backend (the one with an
// input seat), with a runtime directory and socket of its own; XWayland on
// request. Up once its socket exists; ended with the guard.
class Weston {
public:
    explicit Weston(const WestonOptions& options);

    const std::string& Socket() const { return m_socket; }
    const fs::path& RuntimeDir() const { return m_runtime; }
    // The XWayland display (":N") weston announced; empty without one.
    std::string XwaylandDisplay() const;
    bool Running() { return m_child->Running(); }
    // Ends the compositor at once, as a crash would.
    void Kill() { m_child->Signal(SIGKILL); }
    std::string Log() const;

private:
    fs::path m_runtime;
    fs::path m_log;
    std::string m_socket { "sfd-weston" };
    std::unique_ptr<Child> m_child;
};

} // namespace support
