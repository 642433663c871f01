#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as Bool.
#include "harness.h"
#include "session.h"

#include <thread>

// The program built with AddressSanitizer and UndefinedBehaviorSanitizer,
// run for real: a report, a leak of ours among them, makes it exit 1.

using namespace e2e;

namespace {

TEST(SanitizedProgramTest, PlaysAndEndsOnEscapeWithoutAReport)
{
    Session session({ .window_manager = true });
    fs::copy_file(SFD_MUSIC, session.Music());
    session.Start("disk",
        { { "SDL_DISKAUDIOFILE", (session.Dir() / "audio.raw").string() },
            { "LSAN_OPTIONS", "suppressions=" SFD_LSAN_SUPPRESSIONS ":print_suppressions=0" },
            { "UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1" } },
        // On a session bus of its own, as on a desktop: libdbus's
        // allocations are the library's to keep.
        { DBUS_RUN_SESSION_EXECUTABLE, "--" });
    ASSERT_TRUE(WaitFor([&] { return session.ShownInMagenta(); }, 20s)) << session.DescribeWindows();
    // Into the line bursts, so that the canvas, the decoder and the
    // timers have all had their turn.
    std::this_thread::sleep_for(10s);
    ASSERT_EQ(session.Press("Escape"), 0);
    EXPECT_TRUE(ExitedWithZero(session.Sfd().Wait(10s))) << session.DescribeSfd();
    // The bus daemon shares standard error and may say something of its own.
    std::string err = session.Stderr();
    for (const char* report : { "Sanitizer", "runtime error", "SFD:" })
        EXPECT_EQ(err.find(report), std::string::npos) << err;
}

} // namespace
