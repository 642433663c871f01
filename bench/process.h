#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// CLOCK_MONOTONIC in microseconds: the clock of the program's trace.
std::int64_t MonotonicMicros();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

struct ChildSpec {
    std::vector<std::string> argv; // argv[0] is an absolute path
    // Set on top of this process's environment, which loses its display
    // and SDL variables.
    std::vector<std::pair<std::string, std::string>> env;
    fs::path cwd;
    fs::path output; // stdout and stderr; empty: /dev/null
    int pass_fd { -1 }; // becomes fd 3 in the child
};

// A process in its own process group; the guard ends the group (TERM, then
// KILL) and reaps it unless it has ended already.
class Child {
public:
    explicit Child(ChildSpec spec);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // The monotonic moment just before the fork.
    std::int64_t SpawnMicros() const { return m_spawn_us; }
    // The wait status once ended, waiting up to the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running() { return !Wait(0ms); }
    void Stop();

private:
    pid_t m_pid { -1 };
    std::int64_t m_spawn_us { 0 };
    std::optional<int> m_status;
};

// A private Xvfb on a free display; ended with the guard.
class XServer {
public:
    XServer(int width, int height, const fs::path& log);
    const std::string& Display() const { return m_display; }

private:
    std::optional<Child> m_process;
    std::string m_display;
};

// Runs a tool to its end on the display; its exit code, or -1.
int RunTool(std::vector<std::string> argv, const std::string& display, std::chrono::milliseconds timeout = 10000ms);

// What /proc says about a process at one moment.
struct ProcSample {
    std::int64_t t_us { 0 };
    double cpu_s { 0 }; // utime + stime, all threads
    double rss_mb { 0 };
    double hwm_mb { 0 };
};
std::optional<ProcSample> SampleProcess(pid_t pid);

std::string DescribeStatus(const std::optional<int>& status);
