/*
 * Connects the window's design to its code and turns timer ticks into the show. MethodAddress and
 * BindField answer lookups by name from tables generated out of SFD_TIMERS, so the timers' fields,
 * handlers and numbers come from one list. FormCreate starts the music and then Timer5 and Timer6.
 * From Timer5 on, a handler passes its own number to RunCue together with the shared Stage(),
 * which can only be made once the fields are bound; the first four timers drive the effects
 * instead.
 */
#include "app/Unit1.h"

#include "effects/flicker.h"
#include "effects/line_bursts.h"
#include "gui/application.h"
#include "gui/design_loader.h"
#include "gui/property_reader.h"
#include "gui/screen.h"
#include "music/music.h"

#include <iterator>

TForm1* Form1 = nullptr;

// Needs Screen to exist, so ProgramScope makes the platform first; it also catches what is thrown
// here and then refuses to start.
void Unit1Initialization()
{
    FillLineState();
    ResetFlicker();
}

// Takes the designed Interval of one timer as the whole delay, with no sum over earlier cues. That
// holds only while this timer starts running at the sequence start. The result also limits
// --start-at.
Micros ExitButtonAfterSequenceStart()
{
    int button_timer = 0;
    for (auto& cue : CueSheet()) {
        for (auto& step : cue.steps) {
            // A later match overwrites an earlier one, so the last cue in sheet order that shows
            // the button decides; steps that hide it are passed over.
            if (auto* button = std::get_if<SetButton>(&step); button && button->visible)
                button_timer = cue.timer;
        }
    }
    const DesignObject* timer = DesignChild(Form1Design, "Timer" + std::to_string(button_timer));
    const PropertyValue* interval = timer ? DesignedValue(*timer, "Interval") : nullptr;
    // A missing timer or Interval gives 0, which leaves 0 as the only moment --start-at accepts.
    return interval ? MillisToMicros(IntValue("Interval", *interval)) : 0;
}

TForm1::TForm1(TComponent* owner)
    : TForm(owner, Form1Design)
{
}

namespace {

using Notify = void (TForm1::*)(TObject*);

struct NamedHandler {
    std::string_view name;
    Notify handler;
};

// For n = 5 the adjacent literals join into "Timer5Timer", paired with &TForm1::Timer5Timer.
#define SFD_TIMER_HANDLER_ENTRY(n) { "Timer" #n "Timer", &TForm1::Timer##n##Timer },
constexpr NamedHandler kHandlers[] = {
    SFD_TIMERS(SFD_TIMER_HANDLER_ENTRY) { "FormCreate", &TForm1::FormCreate },
    { "Button1Click", &TForm1::Button1Click },
};
#undef SFD_TIMER_HANDLER_ENTRY

// Binds a named field to its member, checking the component's class.
struct NamedField {
    std::string_view name;
    bool (*bind)(TForm1&, TComponent*);
};

// The field's own type decides which class is accepted. A null component or one of another class
// fails the cast, and the field keeps its old value.
template <auto Member> bool BindMember(TForm1& form, TComponent* component)
{
    using Pointer = std::remove_reference_t<decltype(form.*Member)>;
    auto* typed = dynamic_cast<Pointer>(component);
    if (!typed)
        return false;
    form.*Member = typed;
    return true;
}

#define SFD_TIMER_FIELD_ENTRY(n) { "Timer" #n, BindMember<&TForm1::Timer##n> },
constexpr NamedField kFields[] = {
    SFD_TIMERS(SFD_TIMER_FIELD_ENTRY) { "MediaPlayer1", BindMember<&TForm1::MediaPlayer1> },
    { "Label1", BindMember<&TForm1::Label1> },
    { "Label2", BindMember<&TForm1::Label2> },
    { "Image1", BindMember<&TForm1::Image1> },
    { "Button1", BindMember<&TForm1::Button1> },
};
#undef SFD_TIMER_FIELD_ENTRY

#define SFD_TIMER_MEMBER(n) &TForm1::Timer##n,
// Timer n sits at index n - 1 because SFD_TIMERS counts up from 1. The assertion below checks the
// number of entries, not their order.
constexpr TTimer* TForm1::*kTimers[] = { SFD_TIMERS(SFD_TIMER_MEMBER) };
#undef SFD_TIMER_MEMBER
static_assert(std::size(kTimers) == std::size_t(kTimerCount), "the list holds every timer of the cue sheet");

}

// FormKeyDown stands apart because its signature differs from the plain notifications in
// kHandlers. The closures capture this, so they must not be called after the form is gone.
std::optional<TMethod> TForm1::MethodAddress(std::string_view name)
{
    if (name == "FormKeyDown")
        return TMethod { TKeyEvent {
            [this](TObject* sender, std::uint16_t& key, TShiftState shift) { FormKeyDown(sender, key, shift); } } };
    for (auto& entry : kHandlers) {
        if (entry.name == name)
            return TMethod { TNotifyEvent {
                [this, handler = entry.handler](TObject* sender) { (this->*handler)(sender); } } };
    }
    return std::nullopt;
}

// False means either an unknown name or a component of the wrong class; the caller cannot tell
// which.
bool TForm1::BindField(std::string_view name, TComponent* component)
{
    for (auto& entry : kFields) {
        if (entry.name == name)
            return entry.bind(*this, component);
    }
    return false;
}

// Numbers start at 1: 1 reads index 0 and 36 reads index 35. Null comes back for a number out of
// range, and also for a timer not bound yet.
TTimer* TForm1::TimerNumber(int number) const
{
    if (number < 1 || number > kTimerCount)
        return nullptr;
    return this->*kTimers[std::size_t(number - 1)];
}

// The first call dereferences the component fields, so it must come after they are bound. Later
// calls return the same stage, and a timer field changed afterwards would not reach it.
const CueStage& TForm1::Stage()
{
    if (!m_stage) {
        m_stage.emplace(CueStage { *Label1, *Label2, *Image1, *Button1, *MediaPlayer1, {} });
        for (int number = 1; number <= kTimerCount; ++number)
            m_stage->timers[std::size_t(number - 1)] = TimerNumber(number);
    }
    return *m_stage;
}

void TForm1::WarmUp()
{
    TForm::WarmUp();
    WarmUpCueSizes(Stage());
    PrepareCueCaptions(Stage());
}

void TForm1::FormCreate(TObject*)
{
    // Comes before the timers are enabled: if it throws, neither is enabled here, and Timer6's
    // first tick, which RunToSequenceStart waits for, is not set going.
    StartMusic(*MediaPlayer1);
    // Puts the pen at the middle of the screen, (960, 540) on 1920 x 1080. It goes through the
    // global Form1, which must therefore be assigned before this handler runs.
    Form1->Canvas().MoveTo(Screen->Width() / 2, Screen->Height() / 2);
    Timer5->SetEnabled(true);
    Timer6->SetEnabled(true);
}

void TForm1::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState)
{
    if (Key == VK_ESCAPE)
        Application->Terminate();
}

void TForm1::Button1Click(TObject*) { Application->Terminate(); }

void TForm1::Timer1Timer(TObject*) { FuchsiaBurst(Canvas()); }
void TForm1::Timer2Timer(TObject*) { AquaBurst(Canvas()); }
void TForm1::Timer3Timer(TObject*) { ScaleFuchsiaEnd(); }
void TForm1::Timer4Timer(TObject*) { FlickerTick(*this); }
// From here on the literal must equal the number in the handler's name, as it is what selects the
// cue.
void TForm1::Timer5Timer(TObject*) { RunCue(Stage(), 5); }
void TForm1::Timer6Timer(TObject*) { RunCue(Stage(), 6); }
void TForm1::Timer7Timer(TObject*) { RunCue(Stage(), 7); }
void TForm1::Timer8Timer(TObject*) { RunCue(Stage(), 8); }
void TForm1::Timer9Timer(TObject*) { RunCue(Stage(), 9); }
void TForm1::Timer10Timer(TObject*) { RunCue(Stage(), 10); }
void TForm1::Timer11Timer(TObject*) { RunCue(Stage(), 11); }
void TForm1::Timer12Timer(TObject*) { RunCue(Stage(), 12); }
void TForm1::Timer13Timer(TObject*) { RunCue(Stage(), 13); }
void TForm1::Timer14Timer(TObject*) { RunCue(Stage(), 14); }
void TForm1::Timer15Timer(TObject*) { RunCue(Stage(), 15); }
void TForm1::Timer16Timer(TObject*) { RunCue(Stage(), 16); }
void TForm1::Timer17Timer(TObject*) { RunCue(Stage(), 17); }
void TForm1::Timer18Timer(TObject*) { RunCue(Stage(), 18); }
void TForm1::Timer19Timer(TObject*) { RunCue(Stage(), 19); }
void TForm1::Timer20Timer(TObject*) { RunCue(Stage(), 20); }
void TForm1::Timer21Timer(TObject*) { RunCue(Stage(), 21); }
void TForm1::Timer22Timer(TObject*) { RunCue(Stage(), 22); }
void TForm1::Timer23Timer(TObject*) { RunCue(Stage(), 23); }
void TForm1::Timer24Timer(TObject*) { RunCue(Stage(), 24); }
void TForm1::Timer25Timer(TObject*) { RunCue(Stage(), 25); }
void TForm1::Timer26Timer(TObject*) { RunCue(Stage(), 26); }
void TForm1::Timer27Timer(TObject*) { RunCue(Stage(), 27); }
void TForm1::Timer28Timer(TObject*) { RunCue(Stage(), 28); }
void TForm1::Timer29Timer(TObject*) { RunCue(Stage(), 29); }
void TForm1::Timer30Timer(TObject*) { RunCue(Stage(), 30); }
void TForm1::Timer31Timer(TObject*) { RunCue(Stage(), 31); }
void TForm1::Timer32Timer(TObject*) { RunCue(Stage(), 32); }
void TForm1::Timer33Timer(TObject*) { RunCue(Stage(), 33); }
void TForm1::Timer34Timer(TObject*) { RunCue(Stage(), 34); }
void TForm1::Timer35Timer(TObject*) { RunCue(Stage(), 35); }
void TForm1::Timer36Timer(TObject*) { RunCue(Stage(), 36); }
