#include "capture/capture_machine.h"
#include "headless/headless_backend.h"

#include <gtest/gtest.h>

// sfd-capture's machine around the headless back end: what it notes of a
// run, on the back end's clock, while the back end does as it would alone.

TEST(CaptureMachine, NotesWhereTheTrackThatPlayedStarts)
{
    HeadlessBackend backend(320, 180);
    CaptureMachine machine(backend);
    backend.Virtual().AdvanceTo(MillisToMicros(1000));
    auto track = machine.OpenMusic("skullfizz.mp3");
    EXPECT_FALSE(machine.Started()) << "opened is not played";

    // A rehearsed start is the moment less the position.
    backend.Virtual().AdvanceTo(MillisToMicros(1500));
    ASSERT_TRUE(track->PlayFrom(MillisToMicros(400)));
    ASSERT_TRUE(machine.Started());
    EXPECT_EQ(machine.Started()->path, "skullfizz.mp3");
    EXPECT_EQ(machine.Started()->start, MillisToMicros(1100));
    EXPECT_EQ(backend.Music().played_at, MillisToMicros(1100));

    // A play the device refuses leaves the start that was.
    backend.refuse_play = true;
    auto refused = machine.OpenMusic("other.mp3");
    backend.Virtual().AdvanceTo(MillisToMicros(2000));
    EXPECT_FALSE(refused->Play());
    EXPECT_EQ(machine.Started()->path, "skullfizz.mp3");
    EXPECT_EQ(machine.Started()->start, MillisToMicros(1100));
}

TEST(CaptureMachine, NotesEachBoxAsItOpensAndLeavesItToTheBackEnd)
{
    HeadlessBackend backend(320, 180);
    CaptureMachine machine(backend);
    int pumped = 0;
    auto pump = [&] {
        ++pumped;
        machine.WaitEvent(std::nullopt);
        return true;
    };

    // Answered at once, as the headless box is without a duration: the
    // show's loop is not run behind it.
    backend.Virtual().AdvanceTo(MillisToMicros(250));
    machine.ShowErrorBox("SFD", "first", pump);
    EXPECT_EQ(pumped, 0);

    // Kept open, the loop runs behind it until the back end answers it.
    backend.error_box_open_for = MillisToMicros(3000);
    machine.ShowErrorBox("SFD", "second", pump);
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(backend.GetClock().Now(), MillisToMicros(3250));

    ASSERT_EQ(machine.Errors().size(), 2u);
    EXPECT_EQ(machine.Errors()[0].text, "first");
    EXPECT_EQ(machine.Errors()[0].at, MillisToMicros(250));
    EXPECT_EQ(machine.Errors()[1].text, "second");
    EXPECT_EQ(machine.Errors()[1].at, MillisToMicros(250));
    EXPECT_EQ(backend.Errors().size(), 2u);
}
