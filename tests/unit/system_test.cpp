/*
 * Checks what a process leaves on standard error and how it ends, by doing the risky part in a
 * forked child and judging it from the parent. InAChild points the child's descriptor 2 at a pipe,
 * runs the given body, and hands back the text and the wait status as an Ended. The expectations
 * stay in the parent, since a failure recorded in the child would vanish with it. The bodies set
 * up the stderr handling first, and the GLib handling after it, before they provoke anything.
 * Tables of lines, messages and limits supply most of the inputs and expected sentences.
 */
#include "core/system.h"
#include "gfx/glib_errors.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Standard error as the program keeps it, its limits, and GLib's fatal
// errors. Each of these sets up a process for good, so each case runs in a
// process of its own.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The status is the raw one from waitpid, not an exit code, so it has to be read through the W
// macros or ExitedWith.
struct Ended {
    int status { 0 };
    std::string err;
};

// How a child that ran `body` ended, and what it wrote on standard error.
Ended InAChild(const std::function<void()>& body)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return { -1, "no pipe" };
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        // A case that aborts leaves no core file behind.
        rlimit no_core { 0, 0 };
        setrlimit(RLIMIT_CORE, &no_core);
        body();
        // Reached only if the body returns, so code 0 means that nothing ended the child earlier.
        // Unlike exit, it runs none of the exit handlers inherited from the test program.
        _exit(0);
    }
    // The pipe reports its end only when no write end is open, so with this copy left open the
    // loop below would never finish.
    close(fds[1]);
    Ended ended;
    char buffer[4096];
    ssize_t got;
    // Reading comes before waiting: a child that filled the pipe would block in its write while
    // the parent waited for it to end.
    while ((got = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (got > 0)
            ended.err.append(buffer, std::size_t(got));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    // A failed fork gives -1, which waitpid would take to mean any child, hence the check on pid.
    // An interrupted wait is taken up again.
    while (pid > 0 && waitpid(pid, &ended.status, 0) < 0 && errno == EINTR) { }
    return ended;
}

// A child killed by a signal matches no code at all, not even 0.
bool ExitedWith(const Ended& ended, int code) { return WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == code; }

struct Note {
    const char* line;
    bool through;
};

const Note kNotes[] = {
    { "ALSA lib pcm.c:2664:(snd_pcm_open_noupdate) Unknown PCM nosuchcard", false },
    { "Note: Illegal Audio-MPEG-Header 0x00000000 at offset 0.", false },
    { "(process:42): GLib-GObject-CRITICAL **: g_object_unref: assertion 'G_IS_OBJECT (object)' failed", false },
    { "sfd: cairo-surface.c:930: cairo_surface_destroy: Assertion `CAIRO_REFERENCE_COUNT_HAS_REFERENCE "
      "(&surface->ref_count)' failed.",
        true },
    { "terminate called after throwing an instance of 'std::length_error'", true },
    { "(process:42): Pango-ERROR **: 10:00:00.000: Harfbuzz version too old", true },
};

TEST(StandardError, KeepsLibraryNotesOffAndLetsFatalLinesThrough)
{
    Ended ended = InAChild([] {
        KeepLibraryNotesOffStderr("SFD");
        for (const Note& note : kNotes) {
            // In two pieces, as printf-like calls write them.
            std::string line = note.line;
            // This piece carries no newline, so the line is complete only with the second write.
            std::fputs(line.substr(0, line.size() / 2).c_str(), stderr);
            std::fprintf(stderr, "%s\n", line.substr(line.size() / 2).c_str());
        }
        SayOnStderr("SFD: a line of the program's own");
    });
    // The comparison is for equality, so a dropped line, an extra one or a changed order fails as
    // well.
    std::string expected;
    for (const Note& note : kNotes)
        expected += note.through ? std::string(note.line) + "\n" : "";
    EXPECT_TRUE(ExitedWith(ended, 0));
    EXPECT_EQ(ended.err, expected + "SFD: a line of the program's own\n");
}

TEST(StandardError, TheProgramsLinesGetThroughWhileDescriptorTwoIsQuiet)
{
    Ended ended = InAChild([] {
        KeepLibraryNotesOffStderr("SFD");
        int null = open("/dev/null", O_WRONLY);
        // From here descriptor 2 leads to /dev/null, so whatever arrives in the pipe got there by
        // another descriptor.
        dup2(null, STDERR_FILENO);
        std::fputs("x.c:1: f: Assertion `y' failed.\n", stderr);
        SayOnStderr("SFD: said all the same");
    });
    EXPECT_EQ(ended.err, "x.c:1: f: Assertion `y' failed.\nSFD: said all the same\n");
}

// A library that gives up aborts, mostly right after a line that says why.
TEST(StandardError, AnAbortSaysTheLibrarysLastLineThenTheProgramsOwn)
{
    Ended ended = InAChild([] {
        KeepLibraryNotesOffStderr("SFD");
        std::fputs("libwidget: a note\n", stderr);
        std::fputs("libwidget: the widget is gone, giving up\n", stderr);
        std::abort();
    });
    // The process must still die of SIGABRT after its last words, rather than turn the abort into
    // an ordinary exit. Of the two library lines only the later one is expected.
    EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGABRT) << ended.status;
    EXPECT_EQ(ended.err, "libwidget: the widget is gone, giving up\nSFD: A fatal error stopped the program (abort).\n");
}

struct GLibCase {
    const char* domain;
    const char* message;
    std::string_view sentence;
};

// The last message speaks of neither threads nor allocation and gets the general sentence.
const GLibCase kGLibCases[] = {
    { "GLib", "creating thread 'pool': Error creating thread: Resource temporarily unavailable",
        "Out of memory or processes: a library could not start a thread." },
    { "GLib", "../../../glib/gmem.c:136: failed to allocate 8192 bytes",
        "Out of memory: a library could not allocate what it needed." },
    { "Pango", "the font map went away", "A library failed, and the program cannot go on." },
};

TEST(GLibErrors, EndTheProgramWithExitCodeOneAfterTheirLineAndASentence)
{
    for (const GLibCase& c : kGLibCases) {
        Ended ended = InAChild([&] {
            KeepLibraryNotesOffStderr("SFD");
            EndOnGLibErrors();
            g_log("GLib", G_LOG_LEVEL_WARNING, "a warning, which stays off");
            // GLib treats this level as fatal. Were the call to return, the child would exit with
            // 0 and the check for 1 would fail.
            g_log(c.domain, G_LOG_LEVEL_ERROR, "%s", c.message);
        });
        EXPECT_TRUE(ExitedWith(ended, 1)) << c.message << ": " << ended.status;
        EXPECT_EQ(
            ended.err, std::string(c.domain) + "-ERROR **: " + c.message + "\nSFD: " + std::string(c.sentence) + "\n");
        // The choice of sentence is also checked directly, in the parent, where no handler is
        // installed.
        EXPECT_EQ(GLibErrorSentence(c.message), c.sentence);
    }
}

// GLib's own wording, which the sentences are chosen by: a thread whose
// stack the address space has no room for, and an allocation no machine has.
TEST(GLibErrors, ItsOwnFailuresAreNamed)
{
    if (kSanitized)
        GTEST_SKIP() << "AddressSanitizer reserves the address space a limit would cut, and refuses a huge "
                        "allocation itself before GLib sees it fail";
    Ended thread = InAChild([] {
        KeepLibraryNotesOffStderr("SFD");
        EndOnGLibErrors();
        // A stack that cannot fit: 64 MB, 16 MB of room.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 64 << 20);
        // g_thread_new takes no stack size, so the large stack is asked for through the default of
        // the process.
        pthread_setattr_default_np(&attributes);
        std::string status;
        if (FILE* in = std::fopen("/proc/self/statm", "r")) {
            unsigned long pages = 0;
            if (std::fscanf(in, "%lu", &pages) == 1) {
                // The first field of statm is the mapped size in pages. With 5000 pages of 4096
                // bytes the limit becomes 20480000 + 16777216 = 37257216 bytes, so what is mapped
                // stays usable but a stack of 67108864 bytes finds no room.
                rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16 << 20);
                rlimit space { room, room };
                setrlimit(RLIMIT_AS, &space);
            }
            std::fclose(in);
        }
        g_thread_unref(g_thread_new(
            "sfd-test", [](gpointer) -> gpointer { return nullptr; }, nullptr));
    });
    EXPECT_TRUE(ExitedWith(thread, 1)) << thread.status;
    EXPECT_NE(thread.err.find("GLib-ERROR **: creating thread 'sfd-test'"), std::string::npos) << thread.err;
    EXPECT_TRUE(thread.err.ends_with("\nSFD: Out of memory or processes: a library could not start a thread.\n"))
        << thread.err;

    Ended memory = InAChild([] {
        KeepLibraryNotesOffStderr("SFD");
        EndOnGLibErrors();
        // Out of the compiler's sight, which would refuse the size itself.
        volatile gsize huge = G_MAXSIZE;
        // g_malloc ends the program on failure instead of returning null, so g_free is reached
        // only if the allocation succeeds, and the exit code then gives that away.
        g_free(g_malloc(huge));
    });
    EXPECT_TRUE(ExitedWith(memory, 1)) << memory.status;
    EXPECT_NE(memory.err.find("failed to allocate"), std::string::npos) << memory.err;
    EXPECT_TRUE(memory.err.ends_with("\nSFD: Out of memory: a library could not allocate what it needed.\n"))
        << memory.err;
}

struct LimitCase {
    const char* name;
    int resource;
    rlim_t value;
    int extra_descriptors; // opened before the check
    std::string said; // how the sentence starts; empty: none
};

// Far above what a test's process has mapped, so that the check itself has
// the room to allocate its sentence under the smaller limit.
constexpr ResourceNeeds kNeeds { 8ull << 30, 16 };

// The needs are 8 GB and 16 descriptors, so 4 << 30 reads as 4096 MB against 8192 MB. The
// descriptor sentences stop before the number left, which depends on what the test process
// inherited. With a limit of 24 and 12 taken, at most 12 are left, fewer than 16.
const LimitCase kLimitCases[] = {
    { "AddressSpaceBelowTheNeed", RLIMIT_AS, 4ull << 30, 0,
        "Out of memory: the program needs 8192 MB of address space, and the limit (ulimit -v) allows 4096 MB" },
    { "AddressSpaceAboveTheNeed", RLIMIT_AS, 16ull << 30, 0, "" },
    { "DescriptorsBelowTheNeed", RLIMIT_NOFILE, 8, 0,
        "Too many open files: the program needs 16 free file descriptors, and the limit (ulimit -n) of 8 leaves " },
    // The descriptors the process was handed take room too.
    { "DescriptorsTakenBelowTheLimit", RLIMIT_NOFILE, 24, 12,
        "Too many open files: the program needs 16 free file descriptors, and the limit (ulimit -n) of 24 leaves " },
    { "DescriptorsAboveTheNeed", RLIMIT_NOFILE, 256, 0, "" },
};

class Limits : public testing::TestWithParam<LimitCase> { };

TEST_P(Limits, ShortOfTheNeedsAreNamed)
{
    const LimitCase& c = GetParam();
    if (kSanitized && c.resource == RLIMIT_AS)
        GTEST_SKIP() << "AddressSanitizer's reservations are far beyond any limit of address space";
    Ended ended = InAChild([&] {
        // Opened before the limit drops, so that it cannot refuse them, and kept open until the
        // child ends so that they count as taken.
        for (int i = 0; i < c.extra_descriptors; ++i)
            open("/dev/null", O_RDONLY);
        // Soft and hard limit are the same, which leaves an unprivileged process no higher hard
        // limit to raise the soft one to.
        rlimit limit { c.value, c.value };
        if (setrlimit(c.resource, &limit) != 0)
            _exit(2);
        std::string said = FitToLimits(kNeeds);
        [[maybe_unused]] auto written = write(STDERR_FILENO, said.data(), said.size());
    });
    ASSERT_TRUE(ExitedWith(ended, 0)) << ended.status;
    // Every string starts with an empty one, so the cases that expect silence need a comparison of
    // their own.
    if (c.said.empty())
        EXPECT_EQ(ended.err, "");
    else
        EXPECT_TRUE(ended.err.starts_with(c.said)) << ended.err;
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, Limits, testing::ValuesIn(kLimitCases), [](const auto& info) { return info.param.name; });

}
