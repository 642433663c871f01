/*
 * Starts programs in process groups of their own, waits for them against deadlines and ends them,
 * and builds the Xvfb and weston guards on top. Child turns a Launch into arguments, environment
 * and descriptors before it forks, then owns the pid until Wait or Stop has reaped it and set
 * m_status. RunTool and RunToEnd wait for one child and leave its destructor to end one that takes
 * too long. The constructors of Xvfb and Weston return once the server has reported its display or
 * made its socket, and throw otherwise.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace support {

TempDir::TempDir(const std::string& prefix, fs::perms perms)
{
    // mkdtemp replaces the six X in place, so it needs a writable string, and the path is taken
    // from it afterwards.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // mkdtemp makes it 0700; some callers need others to reach the files.
    fs::permissions(m_path, perms);
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failed removal without throwing, which a destructor
    // must not do.
    std::error_code error;
    fs::remove_all(m_path, error);
}

namespace {

// The inherited entries are filtered first and launch.env is applied after, so a launch can set a
// variable, DISPLAY for one, that `drop` keeps out. Entries in `drop` are plain prefixes: "SDL_"
// takes out a whole family, "DISPLAY=" one variable.
std::vector<std::string> BuildEnvironment(const Launch& launch)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view e = *entry;
        bool dropped = false;
        for (const auto& prefix : launch.drop)
            dropped = dropped || e.starts_with(prefix);
        if (!dropped)
            env.emplace_back(e);
    }
    for (const auto& [name, value] : launch.env) {
        // The "=" makes the whole name match: HOME does not take out HOMEDIR. Erasing before
        // adding leaves one entry a name, the last one given, and for nullopt none.
        std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
        if (value)
            env.push_back(prefix + *value);
    }
    return env;
}

int OpenOutput(const fs::path& path)
{
    if (path.empty())
        return open("/dev/null", O_WRONLY | O_CLOEXEC);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

} // namespace

Child::Child(Launch launch)
    : m_grace(launch.grace)
{
    // Everything is prepared before the fork: only async-signal-safe calls after it.
    std::vector<std::string> env = BuildEnvironment(launch);
    // These point into launch.argv and env, so neither may change between here and the exec.
    std::vector<char*> argv, envp;
    for (auto& arg : launch.argv)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = OpenOutput(launch.out);
    // Two opens of one file would write over each other: share the open file.
    int err = launch.err_fd >= 0   ? fcntl(launch.err_fd, F_DUPFD_CLOEXEC, 0)
        : launch.err == launch.out ? (out < 0 ? -1 : fcntl(out, F_DUPFD_CLOEXEC, 0))
                                   : OpenOutput(launch.err);
    // Tells the parent how the exec went. A successful exec closes the write end, and the parent
    // reads end of file; a failure sends errno through it first.
    int report[2] = { -1, -1 };
    if (in < 0 || out < 0 || err < 0 || pipe2(report, O_CLOEXEC) != 0) {
        // Whatever was not opened is still -1 and is passed over.
        for (int fd : { in, out, err, report[0], report[1] })
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("cannot prepare " + launch.argv[0]);
    }
    std::string cwd = launch.cwd.string();
    pid_t parent = getpid();

    m_spawn_us = MonotonicMicros();
    m_pid = fork();
    if (m_pid == 0) {
        // Done here and in the parent, so that the group exists whichever of the two runs first.
        setpgid(0, 0);
        // Nothing outlives a caller that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, in which case no death signal would
        // come; a changed parent pid shows that.
        if (getppid() != parent)
            _exit(127);
        // The signal mask survives an exec, so signals blocked in the calling thread would stay
        // blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The copies dup2 makes are not close-on-exec, unlike the descriptors they come from.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (launch.pass_fd >= 0) {
            // dup2 of a descriptor onto itself changes nothing and would leave close-on-exec set,
            // so the flag is cleared by hand.
            if (launch.pass_fd == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(launch.pass_fd, 3);
        }
        // Holds the first failure; the steps after it are skipped, and its errno is what the
        // parent reports.
        int error = 0;
        for (auto [resource, value] : launch.limits) {
            rlimit limit { value, value };
            if (!error && setrlimit(resource, &limit) != 0)
                error = errno;
        }
        if (!error && !cwd.empty() && chdir(cwd.c_str()) != 0)
            error = errno;
        if (!error) {
            execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        (void)!write(report[1], &error, sizeof error);
        // _exit leaves out the exit handlers and stdio buffers copied from the parent, which exit
        // would run and flush a second time.
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    // The parent's own copy must go, or the read below would not see end of file after a
    // successful exec.
    close(report[1]);
    if (m_pid < 0) {
        close(report[0]);
        throw std::runtime_error("fork failed");
    }
    // The result is not checked: this call fails once the child has gone through its exec, and by
    // then the child has set the group itself.
    setpgid(m_pid, m_pid);
    int error = 0;
    ssize_t got = read(report[0], &error, sizeof error);
    close(report[0]);
    // A whole int means that setup or exec failed; end of file gives 0 bytes and means the program
    // runs.
    if (got == ssize_t(sizeof error)) {
        // Reaps the failed child here, as the destructor does not run for a constructor that
        // throws.
        Stop();
        throw std::runtime_error("cannot start " + launch.argv[0] + ": " + std::strerror(error));
    }
}

Child::~Child() { Stop(); }

// Polls every 5 ms and tries at least once, so a timeout of zero, as Running passes, is a plain
// check. The status is kept because a process can be reaped just once; later calls return it at
// once.
std::optional<int> Child::Wait(SteadyClock::duration timeout)
{
    if (m_status || m_pid <= 0)
        return m_status;
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        int status = 0;
        rusage usage {};
        pid_t done = wait4(m_pid, &status, WNOHANG, &usage);
        if (done == m_pid) {
            m_status = status;
            m_peak_resident_kb = usage.ru_maxrss;
            return m_status;
        }
        // Errors other than an interrupted call, such as no such child, end the wait without a
        // status.
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (SteadyClock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

void Child::Signal(int signal)
{
    // A reaped pid may be given to another process, so nothing is sent after that. The signal goes
    // to the child alone, not to its group.
    if (!m_status && m_pid > 0)
        kill(m_pid, signal);
}

void Child::Stop()
{
    if (m_pid <= 0 || m_status)
        return;
    // A negative pid addresses the whole group. Without a grace SIGTERM is left out and SIGKILL
    // follows directly; with one, Wait reaps a child that ends in time.
    if (m_grace > 0s) {
        kill(-m_pid, SIGTERM);
        if (Wait(m_grace))
            return;
    }
    // The child itself too, should it have left its group.
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    int status = 0;
    // Blocks until the killed child is reaped, trying again when a signal interrupts. waitpid
    // gives no resource usage, so the peak stays 0 on this path.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_status = status;
}

int RunTool(std::vector<std::string> argv, const std::string& display, SteadyClock::duration timeout,
    SteadyClock::duration grace)
{
    Launch launch;
    launch.argv = std::move(argv);
    launch.env = { { "DISPLAY", display } };
    launch.grace = grace;
    Child tool(std::move(launch));
    auto status = tool.Wait(timeout);
    // Running out of time and dying by a signal both give -1; a tool still running is ended when
    // `tool` goes out of scope.
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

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

Xvfb::Xvfb(const XvfbOptions& options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    Launch launch;
    std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    launch.argv = { options.executable.string(), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp" };
    if (options.open_access)
        launch.argv.push_back("-ac");
    launch.argv.insert(launch.argv.end(), options.extra_args.begin(), options.extra_args.end());
    launch.out = options.log;
    launch.err = options.log;
    launch.pass_fd = fds[1];
    launch.grace = 2s;
    try {
        m_child = std::make_unique<Child>(std::move(launch));
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // With the parent's write end closed, an Xvfb that exits early shows as end of file instead of
    // holding the loop until its deadline.
    close(fds[1]);

    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    auto deadline = SteadyClock::now() + options.start_timeout;
    // The number may come in pieces; the newline marks it complete, so "99\n" becomes ":99".
    while (number.empty() || number.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd p { fds[0], POLLIN, 0 };
        char buffer[32];
        // Zero stands for the deadline passed, a poll without data or end of file; the loop ends
        // on each, and the missing newline then throws.
        ssize_t got = left > 0 && poll(&p, 1, int(left)) > 0 ? read(fds[0], buffer, sizeof buffer) : 0;
        if (got <= 0)
            break;
        number.append(buffer, std::size_t(got));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n')
        throw std::runtime_error("Xvfb did not report a display number"
            + (options.log.empty() ? std::string() : " (log: " + options.log.string() + ")"));
    number.pop_back();
    m_name = ":" + number;
}

Weston::Weston(const WestonOptions& options)
    : m_runtime(options.dir / "runtime")
    , m_log(options.dir / "weston.log")
{
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    Launch launch;
    // weston takes the size before scaling: 1920 device pixels at scale 2 are passed as 960.
    launch.argv = { options.executable.string(), "--backend=x11-backend.so", "--use-pixman", "--socket=" + m_socket,
        "--width=" + std::to_string(options.width / options.scale),
        "--height=" + std::to_string(options.height / options.scale), "--scale=" + std::to_string(options.scale),
        "--idle-time=0" };
    if (options.xwayland)
        launch.argv.push_back("--xwayland");
    // With XDG_CONFIG_HOME gone, settings are looked up under HOME, which is the guard's directory
    // and not the caller's home.
    launch.env = { { "DISPLAY", options.x_display }, { "XDG_RUNTIME_DIR", m_runtime.string() },
        { "HOME", options.dir.string() }, { "XDG_CONFIG_HOME", std::nullopt } };
    launch.out = m_log;
    launch.err = m_log;
    launch.grace = 2s;
    m_child = std::make_unique<Child>(std::move(launch));
    auto deadline = SteadyClock::now() + options.start_timeout;
    // XWayland's display is known from the log alone, so the log is read again on each round until
    // the line is there.
    while (!fs::exists(m_runtime / m_socket) || (options.xwayland && XwaylandDisplay().empty())) {
        if (!m_child->Running() || SteadyClock::now() >= deadline)
            throw std::runtime_error("weston did not start: " + Log());
        std::this_thread::sleep_for(20ms);
    }
}

std::string Weston::XwaylandDisplay() const
{
    std::string log = Log();
    const std::string marker = "xserver listening on display ";
    auto at = log.find(marker);
    if (at == std::string::npos)
        return {};
    // The name ends at a space or newline, so "xserver listening on display :1\n" gives ":1".
    auto end = log.find_first_of(" \n", at + marker.size());
    return log.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

std::string ReadWholeFile(const fs::path& path)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return {};
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, in))
        text.append(buffer, got);
    std::fclose(in);
    return text;
}

RunResult RunToEnd(Launch launch, SteadyClock::duration timeout)
{
    // Declared before the child, so the directory outlives it.
    TempDir scratch("sfd-run");
    launch.out = scratch.Path() / "stdout";
    launch.err = scratch.Path() / "stderr";
    RunResult result;
    {
        Child child(std::move(launch));
        auto status = child.Wait(timeout);
        if (status && WIFEXITED(*status))
            result.code = WEXITSTATUS(*status);
        result.peak_resident_kb = child.PeakResidentKb();
    }
    result.out = ReadWholeFile(scratch.Path() / "stdout");
    result.err = ReadWholeFile(scratch.Path() / "stderr");
    return result;
}

std::string Weston::Log() const { return ReadWholeFile(m_log); }

} // namespace support
