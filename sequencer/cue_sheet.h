#pragma once

#include "gui/button.h"
#include "gui/image.h"
#include "gui/label.h"
#include "gui/media_player.h"
#include "gui/timer.h"

#include <array>
#include <string_view>
#include <variant>
#include <vector>

// The show's timers are Timer1 to Timer36.
inline constexpr int kTimerCount = 36;

// What the cues act on: the caption pair, the picture, the exit button, the
// music and the timers.
struct CueStage {
    TLabel& Label1;
    TLabel& Label2;
    TImage& Image1;
    TButton& Button1;
    TMediaPlayer& MediaPlayer1;
    std::array<TTimer*, kTimerCount> timers;

    // Timer1 to Timer36 by number.
    TTimer& Timer(int number) const { return *timers.at(std::size_t(number - 1)); }
};

// The steps a cue is made of. Each step that concerns both labels sets
// Label1 first, then Label2.
struct SetSize {
    int points;
};
struct SetCaptions {
    std::string_view label1;
    std::string_view label2;
};
struct SetLayouts {
    TTextLayout label1;
    TTextLayout label2;
};
struct SwitchOff {
    std::vector<int> timers;
};
struct SwitchOn {
    std::vector<int> timers;
};
struct SetPicture {
    bool visible;
};
struct SetButton {
    bool visible;
};
// The show's clock starts: the music is moved once to agree with it.
struct AlignMusic { };
using CueStep = std::variant<SetSize, SetCaptions, SetLayouts, SwitchOff, SwitchOn, SetPicture, SetButton, AlignMusic>;

struct Cue {
    int timer;
    std::vector<CueStep> steps;
};

// Every cue of the show, in the order in which they first tick.
const std::vector<Cue>& CueSheet();

// Draws the captions' glyphs once at every size a cue sets.
void WarmUpCueSizes(const CueStage& stage);
// Lays out every caption the cues show, each at the size it is shown at,
// so that no cue lays out text of its own.
void PrepareCueCaptions(const CueStage& stage);

// Carries out the steps of the given timer's cue in order. A failing step
// ends the cue there; the exception goes on to the caller.
void RunCue(const CueStage& stage, int timer);
