/*
 * Starts, watches and ends helper processes for the bench, and samples them through /proc. Child
 * forks and execs into a process group of its own and learns of a failed exec over a pipe; the
 * wait status is kept in m_status, which Wait and Stop share so that a process is reaped once.
 * XServer and RunTool build on Child: one holds it as a member for as long as the display is
 * needed, the other waits for it and leaves the rest to the destructor.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

std::int64_t MonotonicMicros()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "sfd-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the real directory name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code error;
    fs::remove_all(m_path, error);
}

namespace {

std::vector<std::string> ChildEnvironment(const ChildSpec& spec)
{
    // The caller's display, session and SDL settings must not leak in.
    static const char* const kDropped[] = { "DISPLAY=", "XAUTHORITY=", "WAYLAND_DISPLAY=", "SDL_", "SFD_" };
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view e = *entry;
        bool dropped = false;
        // A prefix with "=" matches that one variable; "SDL_" and "SFD_" drop whole families.
        for (const char* prefix : kDropped)
            dropped = dropped || e.starts_with(prefix);
        if (!dropped)
            env.emplace_back(e);
    }
    for (const auto& [name, value] : spec.env)
        env.push_back(name + "=" + value);
    return env;
}

} // namespace

Child::Child(ChildSpec spec)
{
    // Everything is prepared before the fork: only async-signal-safe calls after it.
    std::vector<std::string> env = ChildEnvironment(spec);
    // These point into spec.argv and env, which must stay alive and unchanged until the exec.
    std::vector<char*> argv, envp;
    for (auto& arg : spec.argv)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = spec.output.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : open(spec.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The -1 lets the cleanup below tell descriptors that were never opened.
    int report[2] = { -1, -1 };
    if (in < 0 || out < 0 || pipe2(report, O_CLOEXEC) != 0) {
        for (int fd : { in, out, report[0], report[1] })
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("cannot prepare " + spec.argv[0]);
    }
    std::string cwd = spec.cwd.string();
    pid_t parent = getpid();

    m_spawn_us = MonotonicMicros();
    m_pid = fork();
    if (m_pid == 0) {
        // Parent and child both set the group, so it exists whichever runs first; Stop signals the
        // group.
        setpgid(0, 0);
        // Nothing outlives a driver that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the prctl took effect, and then no signal would come.
        if (getppid() != parent)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (spec.pass_fd >= 0) {
            // dup2 onto the same number changes nothing and would leave close-on-exec set, so the
            // flag is cleared by hand; a real dup2 yields a descriptor without it.
            if (spec.pass_fd == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(spec.pass_fd, 3);
        }
        int error = 0;
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            error = errno;
        if (!error) {
            execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(in);
    close(out);
    // The read below ends only when no write end is open: the parent closes its own here, and a
    // successful exec closes the child's.
    close(report[1]);
    if (m_pid < 0) {
        close(report[0]);
        throw std::runtime_error("fork failed");
    }
    setpgid(m_pid, m_pid);
    int error = 0;
    ssize_t got = read(report[0], &error, sizeof error);
    close(report[0]);
    // A whole errno means that the chdir or the exec failed. Stop is called here because the
    // destructor does not run when the constructor throws.
    if (got == ssize_t(sizeof error)) {
        Stop();
        throw std::runtime_error("cannot start " + spec.argv[0] + ": " + std::strerror(error));
    }
}

Child::~Child() { Stop(); }

std::optional<int> Child::Wait(std::chrono::milliseconds timeout)
{
    // A reaped pid cannot be waited for again, so the kept status answers later calls.
    if (m_status || m_pid <= 0)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = status;
            return m_status;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        // Checked after waitpid, so a zero timeout, as in Running, still polls once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

void Child::Stop()
{
    if (m_pid <= 0 || m_status)
        return;
    // The negative pid addresses the whole group, including processes the child started.
    kill(-m_pid, SIGTERM);
    if (Wait(2000ms))
        return;
    kill(-m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_status = status;
}

XServer::XServer(int width, int height, const fs::path& log)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildSpec spec;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    spec.argv = { XVFB_EXECUTABLE, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp" };
    spec.output = log;
    spec.pass_fd = fds[1];
    try {
        m_process.emplace(std::move(spec));
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // With the parent's copy closed, an Xvfb that exits early shows up as end of file instead of
    // using up the 15 s.
    close(fds[1]);

    // Xvfb writes the display number once it accepts clients.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    // The number may come in pieces, so only the newline ends it: "9", then "9\n", gives ":99".
    while (number.empty() || number.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p { fds[0], POLLIN, 0 };
        char buffer[32];
        ssize_t got = left.count() > 0 && poll(&p, 1, int(left.count())) > 0 ? read(fds[0], buffer, sizeof buffer) : 0;
        if (got <= 0)
            break;
        number.append(buffer, std::size_t(got));
    }
    close(fds[0]);
    // m_process is already constructed, so this throw also ends the server.
    if (number.empty() || number.back() != '\n')
        throw std::runtime_error("Xvfb did not start (log: " + log.string() + ")");
    number.pop_back();
    m_display = ":" + number;
}

int RunTool(std::vector<std::string> argv, const std::string& display, std::chrono::milliseconds timeout)
{
    ChildSpec spec;
    spec.argv = std::move(argv);
    spec.env = { { "DISPLAY", display } };
    Child tool(std::move(spec));
    auto status = tool.Wait(timeout);
    // A timeout or death by signal gives -1; a tool still running is stopped as the guard leaves
    // scope.
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

std::optional<ProcSample> SampleProcess(pid_t pid)
{
    ProcSample sample;
    sample.t_us = MonotonicMicros();
    std::string base = "/proc/" + std::to_string(pid);

    std::ifstream stat_file(base + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat))
        return std::nullopt;
    // The command name may hold spaces; the fields after it are plain.
    auto paren = stat.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(paren + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15)
            stime = std::stoull(field);
    }
    sample.cpu_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));

    // A process that has ended but is not yet reaped has no Vm lines, so both memory figures stay
    // 0.
    std::ifstream status_file(base + "/status");
    std::string line;
    while (std::getline(status_file, line)) {
        std::istringstream words(line);
        std::string key;
        double kb = 0;
        words >> key >> kb;
        if (key == "VmRSS:")
            sample.rss_mb = kb / 1024.0;
        else if (key == "VmHWM:")
            sample.hwm_mb = kb / 1024.0;
    }
    return sample;
}

// Takes the raw wait status, not an exit code: 256 reads as exit code 1, while 9 reads as killed
// by signal 9, by name.
std::string DescribeStatus(const std::optional<int>& status)
{
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exit code " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return std::string("killed by signal ") + strsignal(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}
