#pragma once

#include "gui/button.h"
#include "gui/form.h"
#include "gui/image.h"
#include "gui/label.h"
#include "gui/media_player.h"
#include "gui/timer.h"
#include "sequencer/cue_sheet.h"

#include <cstdint>
#include <optional>

// The show's 36 timers by number: the one list from which the window's
// timer fields and handlers are declared, bound to the design by name and
// handed to the cue sheet. Four runs, for the order in which the class
// declares its members.
#define SFD_TIMERS_1_TO_3(X) X(1) X(2) X(3)
#define SFD_TIMERS_4_TO_5(X) X(4) X(5)
#define SFD_TIMERS_6_TO_24(X)                                                                                          \
    X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24)
#define SFD_TIMERS_25_TO_36(X) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36)
#define SFD_TIMERS(X) SFD_TIMERS_1_TO_3(X) SFD_TIMERS_4_TO_5(X) SFD_TIMERS_6_TO_24(X) SFD_TIMERS_25_TO_36(X)

#define SFD_TIMER_FIELD(n) TTimer* Timer##n { nullptr };
#define SFD_TIMER_HANDLER(n) void Timer##n##Timer(TObject* Sender);

// The show's one window. Its fields are the components of its design and
// its handlers the events they raise; each handler hands over to the cue
// sheet, the effects or the music.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);

    SFD_TIMERS_1_TO_3(SFD_TIMER_FIELD)
    SFD_TIMERS_4_TO_5(SFD_TIMER_FIELD)
    TMediaPlayer* MediaPlayer1 { nullptr };
    TLabel* Label1 { nullptr };
    TLabel* Label2 { nullptr };
    SFD_TIMERS_6_TO_24(SFD_TIMER_FIELD)
    TImage* Image1 { nullptr };
    SFD_TIMERS_25_TO_36(SFD_TIMER_FIELD)
    TButton* Button1 { nullptr };

    SFD_TIMERS_1_TO_3(SFD_TIMER_HANDLER)
    void FormCreate(TObject* Sender);
    SFD_TIMERS_4_TO_5(SFD_TIMER_HANDLER)
    SFD_TIMERS_6_TO_24(SFD_TIMER_HANDLER)
    SFD_TIMERS_25_TO_36(SFD_TIMER_HANDLER)
    void Button1Click(TObject* Sender);
    void FormKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);

    // Timer1 to Timer36 by number.
    TTimer* TimerNumber(int number) const;
    // What the cue sheet acts on, made once the design has bound the fields.
    const CueStage& Stage();

protected:
    // The cues' caption sizes and captions too, before FormCreate starts
    // the music.
    void WarmUp() override;
    std::optional<TMethod> MethodAddress(std::string_view name) override;
    bool BindField(std::string_view name, TComponent* component) override;

private:
    std::optional<CueStage> m_stage;
};

#undef SFD_TIMER_FIELD
#undef SFD_TIMER_HANDLER

extern TForm1* Form1;

// The window's design: every component with its properties.
extern const DesignObject Form1Design;

// The unit's start-up step, run before the window exists.
void Unit1Initialization();

// When the last cue, the one that shows the exit button, falls due after the
// sequence start (from the design's timers): the latest moment a rehearsal
// may start at.
Micros ExitButtonAfterSequenceStart();
