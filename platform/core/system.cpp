#include "core/system.h"

#include "core/exception.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// Descriptor 2 as it was at the start, kept apart: calls into chatty
// libraries point descriptor 2 itself at /dev/null for a while
// (QuietStderr), on other threads too.
int g_stderr = STDERR_FILENO;

// The start of the program's own lines said from inside a failure, where
// nothing may be allocated.
char g_name[64];
std::size_t g_name_length = 0;

// Whole, as far as the descriptor takes it; async-signal-safe.
void WritePieces(int fd, std::initializer_list<std::string_view> pieces)
{
    constexpr std::size_t kMostPieces = 8;
    iovec parts[kMostPieces];
    int count = 0;
    for (std::string_view piece : pieces) {
        if (!piece.empty() && count < int(kMostPieces))
            parts[count++] = { const_cast<char*>(piece.data()), piece.size() };
    }
    iovec* next = parts;
    while (count > 0) {
        ssize_t n = writev(fd, next, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        auto done = std::size_t(n);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

std::string_view Name() { return { g_name, g_name_length }; }

// What a library's fatal error looks like on the stderr stream.
constexpr std::string_view kFatalMarks[] = {
    "Assertion `", // the C library's assert(), in any library
    "terminate called", // the C++ library, for an exception nobody caught
    "-ERROR **", // GLib's error level, printed by a handler of a library's own
};

// The line a library is printing on the stderr stream, and the last one it
// printed whole. Written under the stream's lock; read, as best it can, by
// the abort handler.
struct Notes {
    char line[512];
    std::size_t length;
    char last[512];
    volatile sig_atomic_t last_length;
    volatile sig_atomic_t last_passed;
};
Notes g_notes;

void EndNote()
{
    std::string_view line(g_notes.line, g_notes.length);
    g_notes.length = 0;
    // GLib, for one, starts its lines with an empty one.
    if (line.empty())
        return;
    bool fatal = std::any_of(std::begin(kFatalMarks), std::end(kFatalMarks),
        [&](std::string_view mark) { return line.find(mark) != std::string_view::npos; });
    if (fatal)
        WritePieces(g_stderr, { line, "\n" });
    g_notes.last_length = 0;
    std::memcpy(g_notes.last, line.data(), line.size());
    g_notes.last_passed = fatal;
    g_notes.last_length = sig_atomic_t(line.size());
}

ssize_t TakeNotes(void*, const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            EndNote();
        else if (g_notes.length < sizeof g_notes.line)
            g_notes.line[g_notes.length++] = data[i];
    }
    return ssize_t(size);
}

// A library that gives up calls abort(), mostly right after a line that says
// why: that line, then ours, and the process goes on to die of the signal.
void SayLastWords(int signal)
{
    int saved = errno;
    if (g_notes.last_length > 0 && !g_notes.last_passed)
        WritePieces(g_stderr, { std::string_view(g_notes.last, std::size_t(g_notes.last_length)), "\n" });
    if (g_notes.length > 0)
        WritePieces(g_stderr, { std::string_view(g_notes.line, g_notes.length), "\n" });
    WritePieces(g_stderr, { Name(), ": A fatal error stopped the program (abort).\n" });
    errno = saved;
    // The handler was reset: this one is delivered as it returns.
    raise(signal);
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}

std::string GetCurrentDir()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            throw Exception(std::string("Cannot read the current directory: ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

void OpenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, as those below are open.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

std::string FitToLimits(const ResourceNeeds& needs)
{
    rlimit space {};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        // Every thread that allocates would get an arena of its own, which
        // reserves 64 MB of address space at once: under a limit those
        // reservations take the room that the threads' stacks need, and GLib
        // aborts where it cannot start a thread.
        mallopt(M_ARENA_MAX, 1);
        if (space.rlim_cur < needs.address_space)
            return "Out of memory: the program needs " + Megabytes(needs.address_space)
                + " of address space, and the limit (ulimit -v) allows " + Megabytes(space.rlim_cur);
    }
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        // Descriptors the process was handed take room below the limit too.
        int unused = 0;
        for (rlim_t fd = 0; fd < files.rlim_cur && unused < needs.descriptors; ++fd)
            unused += fcntl(int(fd), F_GETFD) == -1 && errno == EBADF;
        if (unused < needs.descriptors)
            return "Too many open files: the program needs " + std::to_string(needs.descriptors)
                + " free file descriptors, and the limit (ulimit -n) of " + std::to_string(files.rlim_cur) + " leaves "
                + std::to_string(unused);
    }
    return {};
}

void KeepLibraryNotesOffStderr(std::string_view name)
{
    g_name_length = std::min(name.size(), sizeof g_name);
    std::memcpy(g_name, name.data(), g_name_length);
    if (int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); kept >= 0)
        g_stderr = kept;
    struct sigaction on_abort { };
    on_abort.sa_handler = SayLastWords;
    on_abort.sa_flags = SA_RESETHAND;
    sigemptyset(&on_abort.sa_mask);
    sigaction(SIGABRT, &on_abort, nullptr);
    // Debug output that someone asked a library for is kept.
    if (std::getenv("WAYLAND_DEBUG"))
        return;
    cookie_io_functions_t notes { nullptr, TakeNotes, nullptr, nullptr };
    // The C library's streams are plain variables that may be set.
    if (FILE* stream = fopencookie(nullptr, "w", notes)) {
        // Unbuffered: nothing is left waiting in the stream when a library
        // aborts.
        std::setvbuf(stream, nullptr, _IONBF, 0);
        stderr = stream;
    }
}

void SayOnStderr(std::string_view line)
{
    WritePieces(g_stderr, { line, line.empty() || line.back() != '\n' ? "\n" : "" });
}

void SayOnStdout(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void EndOnLibraryFailure(std::string_view library_line, std::string_view sentence)
{
    if (!library_line.empty())
        WritePieces(g_stderr, { library_line, "\n" });
    WritePieces(g_stderr, { Name(), ": ", sentence, "\n" });
    _exit(1);
}
