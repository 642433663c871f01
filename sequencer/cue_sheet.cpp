#include "sequencer/cue_sheet.h"

#include <numeric>
#include <set>

namespace {

constexpr auto tlTop = TTextLayout::tlTop;
constexpr auto tlCenter = TTextLayout::tlCenter;
constexpr auto tlBottom = TTextLayout::tlBottom;

SetCaptions Both(std::string_view text) { return { text, text }; }

std::vector<int> Range(int first, int last)
{
    std::vector<int> numbers(std::size_t(last - first + 1));
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

const std::vector<Cue> kCueSheet = {
    { 6, { AlignMusic {}, SetSize { 50 }, Both("THIS IS THE"), SwitchOn { Range(7, kTimerCount) } } },
    { 7, { SwitchOff { { 6 } }, Both("UBER SKULLFIZZ") } },
    { 8, { SwitchOff { { 7 } }, SetSize { 60 }, Both("EXPERIENCE") } },
    { 20, { SwitchOn { { 1, 2, 3 } } } },
    { 9, { SetSize { 40 }, SwitchOff { { 1, 2, 3, 20, 8 } }, Both("WEL... WEL... WELCOME") } },
    { 10, { SwitchOff { { 9 } }, SetSize { 50 }, Both("TO OUR DEMOOO") } },
    { 11, { SwitchOff { { 10 } }, Both("MADE IN 2024") } },
    { 12, { SwitchOff { { 11 } }, SetSize { 40 }, Both("BY KRELLIX AND QuIlLfOx") } },
    { 13, { SetSize { 60 }, SwitchOff { { 12 } }, Both("THREE") } },
    { 14, { SwitchOff { { 13 } }, Both("TWO") } },
    { 15, { SwitchOff { { 14 } }, Both("ONE") } },
    { 16, { SwitchOff { { 15 } }, Both("HONK HONK!") } },
    { 17, { SetSize { 50 }, SwitchOff { { 16 } }, Both("MOTHERFLUCKER!") } },
    { 5, { SwitchOn { { 4 } } } },
    { 18, { SwitchOff { { 17 } }, Both(""), SwitchOn { { 1, 2, 3 } } } },
    { 19, { SetSize { 30 }, SwitchOff { { 18 } }, Both("WHAT'S UP GUYS AND GALS?!") } },
    { 21, { SwitchOff { { 19 } }, Both("WE HOPE YOU'RE HAVING A GOOD TIME!") } },
    { 22, { SwitchOff { { 21 } }, Both("THIS DEMO IS MADE FOR YOU OLD SCHOOLERS!") } },
    { 23, { SwitchOff { { 22 } }, Both("THAT STILL LOVE RETRO COMPUTERS!") } },
    { 24, { SwitchOff { { 23 } }, Both(""), SetPicture { true }, SetLayouts { tlBottom, tlBottom } } },
    { 25, { SetSize { 40 }, SwitchOff { { 24 } }, Both("NOW WE WANT YOU"), SetPicture { true } } },
    { 26, { SwitchOff { { 25 } }, Both("TO RAISE YOUR HANDS"), SetPicture { true } } },
    { 27, { SwitchOff { { 26 } }, Both("AND GIVE THE SF CREW"), SetPicture { true } } },
    { 28, { SwitchOff { { 27 } }, Both("A BIG ROUND OF APPLAUSE!"), SetPicture { true } } },
    { 29, { SwitchOff { { 28 } }, Both(""), SetPicture { true } } },
    { 30, { SetLayouts { tlTop, tlTop }, SwitchOff { { 29 } }, Both("THIS DEMO INCLUDED..."), SetPicture { true } } },
    { 31,
        { SetSize { 30 }, SetLayouts { tlTop, tlBottom }, SwitchOff { { 30 } },
            SetCaptions { "MUSIC IN FASTTRACKER II", "by KRELLIX" }, SetPicture { true } } },
    { 32,
        { SetLayouts { tlTop, tlBottom }, SwitchOff { { 31 } },
            SetCaptions { "PROGRAMMING IN BORLAND C++ BUILDER", "by QuIlLfOx" }, SetPicture { true } } },
    { 33,
        { SetLayouts { tlTop, tlBottom }, SwitchOff { { 32 } }, SetCaptions { "PIXELART IN ASEPRITE", "by QuIlLfOx" },
            SetPicture { true } } },
    { 34, { SetLayouts { tlTop, tlBottom }, SwitchOff { { 33 } }, Both(""), SetPicture { true } } },
    { 35,
        { SetSize { 40 }, SetLayouts { tlCenter, tlCenter }, SwitchOff { { 34 } }, Both("THANK YOU FOR WATCHING!"),
            SetPicture { false } } },
    { 36,
        { SetLayouts { tlCenter, tlCenter }, SwitchOff { { 35 } }, Both(""), SetPicture { false },
            SetButton { true } } },
};

// Row of each timer's cue, by timer number less one.
const std::array<const Cue*, kTimerCount> kCueOfTimer = [] {
    std::array<const Cue*, kTimerCount> rows {};
    for (auto& cue : kCueSheet)
        rows[std::size_t(cue.timer - 1)] = &cue;
    return rows;
}();

struct StepRunner {
    const CueStage& stage;

    void operator()(const SetSize& step) const
    {
        stage.Label1.Font().SetSize(step.points);
        stage.Label2.Font().SetSize(step.points);
    }
    void operator()(const SetCaptions& step) const
    {
        stage.Label1.SetCaption(std::string(step.label1));
        stage.Label2.SetCaption(std::string(step.label2));
    }
    void operator()(const SetLayouts& step) const
    {
        stage.Label1.SetLayout(step.label1);
        stage.Label2.SetLayout(step.label2);
    }
    void operator()(const SwitchOff& step) const
    {
        for (int number : step.timers)
            stage.Timer(number).SetEnabled(false);
    }
    void operator()(const SwitchOn& step) const
    {
        for (int number : step.timers)
            stage.Timer(number).SetEnabled(true);
    }
    void operator()(const SetPicture& step) const { stage.Image1.SetVisible(step.visible); }
    void operator()(const SetButton& step) const { stage.Button1.SetVisible(step.visible); }
    // Only the first tick of Timer6 is the show's start; the track takes
    // the first call alone.
    void operator()(const AlignMusic&) const { stage.MediaPlayer1.ShowStarted(); }
};

}

const std::vector<Cue>& CueSheet() { return kCueSheet; }

void WarmUpCueSizes(const CueStage& stage)
{
    std::set<int> sizes;
    for (auto& cue : kCueSheet) {
        for (auto& step : cue.steps) {
            if (auto* size = std::get_if<SetSize>(&step))
                sizes.insert(size->points);
        }
    }
    // Both labels share their face: one warm-up serves them.
    for (int points : sizes)
        stage.Label1.WarmUpSize(points);
}

void PrepareCueCaptions(const CueStage& stage)
{
    // The sheet played through on paper: a cue is painted once it has
    // ended, with the captions and size it left.
    int points = stage.Label1.Font().Size();
    std::string_view label1 = stage.Label1.Caption(), label2 = stage.Label2.Caption();
    for (auto& cue : kCueSheet) {
        for (auto& step : cue.steps) {
            if (auto* size = std::get_if<SetSize>(&step))
                points = size->points;
            else if (auto* captions = std::get_if<SetCaptions>(&step)) {
                label1 = captions->label1;
                label2 = captions->label2;
            }
        }
        if (!label1.empty())
            stage.Label1.PrepareCaption(std::string(label1), points);
        if (!label2.empty())
            stage.Label2.PrepareCaption(std::string(label2), points);
    }
}

void RunCue(const CueStage& stage, int timer)
{
    const Cue* cue = timer >= 1 && timer <= kTimerCount ? kCueOfTimer[std::size_t(timer - 1)] : nullptr;
    if (!cue)
        return;
    StepRunner run { stage };
    for (auto& step : cue->steps)
        std::visit(run, step);
}
