#include "Unit1.h"

#include "flicker.h"
#include "line_bursts.h"
#include "music.h"
#include "application.h"
#include "screen.h"

#include <array>

TForm1* Form1 = nullptr;

void Unit1Initialization()
{
    FillLineState();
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

constexpr NamedHandler kHandlers[] = {
    { "Timer1Timer", &TForm1::Timer1Timer },
    { "Timer2Timer", &TForm1::Timer2Timer },
    { "Timer3Timer", &TForm1::Timer3Timer },
    { "FormCreate", &TForm1::FormCreate },
    { "Timer4Timer", &TForm1::Timer4Timer },
    { "Timer5Timer", &TForm1::Timer5Timer },
    { "Timer6Timer", &TForm1::Timer6Timer },
    { "Timer7Timer", &TForm1::Timer7Timer },
    { "Timer8Timer", &TForm1::Timer8Timer },
    { "Timer9Timer", &TForm1::Timer9Timer },
    { "Timer10Timer", &TForm1::Timer10Timer },
    { "Timer11Timer", &TForm1::Timer11Timer },
    { "Timer12Timer", &TForm1::Timer12Timer },
    { "Timer13Timer", &TForm1::Timer13Timer },
    { "Timer14Timer", &TForm1::Timer14Timer },
    { "Timer15Timer", &TForm1::Timer15Timer },
    { "Timer16Timer", &TForm1::Timer16Timer },
    { "Timer17Timer", &TForm1::Timer17Timer },
    { "Timer18Timer", &TForm1::Timer18Timer },
    { "Timer19Timer", &TForm1::Timer19Timer },
    { "Timer20Timer", &TForm1::Timer20Timer },
    { "Timer21Timer", &TForm1::Timer21Timer },
    { "Timer22Timer", &TForm1::Timer22Timer },
    { "Timer23Timer", &TForm1::Timer23Timer },
    { "Timer24Timer", &TForm1::Timer24Timer },
    { "Timer25Timer", &TForm1::Timer25Timer },
    { "Timer26Timer", &TForm1::Timer26Timer },
    { "Timer27Timer", &TForm1::Timer27Timer },
    { "Timer28Timer", &TForm1::Timer28Timer },
    { "Timer29Timer", &TForm1::Timer29Timer },
    { "Timer30Timer", &TForm1::Timer30Timer },
    { "Timer31Timer", &TForm1::Timer31Timer },
    { "Timer32Timer", &TForm1::Timer32Timer },
    { "Timer33Timer", &TForm1::Timer33Timer },
    { "Timer34Timer", &TForm1::Timer34Timer },
    { "Timer35Timer", &TForm1::Timer35Timer },
    { "Timer36Timer", &TForm1::Timer36Timer },
    { "Button1Click", &TForm1::Button1Click },
};

// Binds a named field to its member, checking the component's class.
struct NamedField {
    std::string_view name;
    bool (*bind)(TForm1&, TComponent*);
};

template<auto Member>
bool BindMember(TForm1& form, TComponent* component)
{
    using Pointer = std::remove_reference_t<decltype(form.*Member)>;
    auto* typed = dynamic_cast<Pointer>(component);
    if (!typed)
        return false;
    form.*Member = typed;
    return true;
}

constexpr NamedField kFields[] = {
    { "Timer1", BindMember<&TForm1::Timer1> },
    { "Timer2", BindMember<&TForm1::Timer2> },
    { "Timer3", BindMember<&TForm1::Timer3> },
    { "Timer4", BindMember<&TForm1::Timer4> },
    { "Timer5", BindMember<&TForm1::Timer5> },
    { "MediaPlayer1", BindMember<&TForm1::MediaPlayer1> },
    { "Label1", BindMember<&TForm1::Label1> },
    { "Label2", BindMember<&TForm1::Label2> },
    { "Timer6", BindMember<&TForm1::Timer6> },
    { "Timer7", BindMember<&TForm1::Timer7> },
    { "Timer8", BindMember<&TForm1::Timer8> },
    { "Timer9", BindMember<&TForm1::Timer9> },
    { "Timer10", BindMember<&TForm1::Timer10> },
    { "Timer11", BindMember<&TForm1::Timer11> },
    { "Timer12", BindMember<&TForm1::Timer12> },
    { "Timer13", BindMember<&TForm1::Timer13> },
    { "Timer14", BindMember<&TForm1::Timer14> },
    { "Timer15", BindMember<&TForm1::Timer15> },
    { "Timer16", BindMember<&TForm1::Timer16> },
    { "Timer17", BindMember<&TForm1::Timer17> },
    { "Timer18", BindMember<&TForm1::Timer18> },
    { "Timer19", BindMember<&TForm1::Timer19> },
    { "Timer20", BindMember<&TForm1::Timer20> },
    { "Timer21", BindMember<&TForm1::Timer21> },
    { "Timer22", BindMember<&TForm1::Timer22> },
    { "Timer23", BindMember<&TForm1::Timer23> },
    { "Timer24", BindMember<&TForm1::Timer24> },
    { "Image1", BindMember<&TForm1::Image1> },
    { "Timer25", BindMember<&TForm1::Timer25> },
    { "Timer26", BindMember<&TForm1::Timer26> },
    { "Timer27", BindMember<&TForm1::Timer27> },
    { "Timer28", BindMember<&TForm1::Timer28> },
    { "Timer29", BindMember<&TForm1::Timer29> },
    { "Timer30", BindMember<&TForm1::Timer30> },
    { "Timer31", BindMember<&TForm1::Timer31> },
    { "Timer32", BindMember<&TForm1::Timer32> },
    { "Timer33", BindMember<&TForm1::Timer33> },
    { "Timer34", BindMember<&TForm1::Timer34> },
    { "Timer35", BindMember<&TForm1::Timer35> },
    { "Timer36", BindMember<&TForm1::Timer36> },
    { "Button1", BindMember<&TForm1::Button1> },
};

constexpr std::array<TTimer* TForm1::*, 37> kTimers = {
    nullptr,
    &TForm1::Timer1, &TForm1::Timer2, &TForm1::Timer3, &TForm1::Timer4, &TForm1::Timer5, &TForm1::Timer6,
    &TForm1::Timer7, &TForm1::Timer8, &TForm1::Timer9, &TForm1::Timer10, &TForm1::Timer11, &TForm1::Timer12,
    &TForm1::Timer13, &TForm1::Timer14, &TForm1::Timer15, &TForm1::Timer16, &TForm1::Timer17, &TForm1::Timer18,
    &TForm1::Timer19, &TForm1::Timer20, &TForm1::Timer21, &TForm1::Timer22, &TForm1::Timer23, &TForm1::Timer24,
    &TForm1::Timer25, &TForm1::Timer26, &TForm1::Timer27, &TForm1::Timer28, &TForm1::Timer29, &TForm1::Timer30,
    &TForm1::Timer31, &TForm1::Timer32, &TForm1::Timer33, &TForm1::Timer34, &TForm1::Timer35, &TForm1::Timer36,
};

}

std::optional<TMethod> TForm1::MethodAddress(std::string_view name)
{
    if (name == "FormKeyDown")
        return TMethod { TKeyEvent { [this](TObject* sender, std::uint16_t& key, TShiftState shift) {
            FormKeyDown(sender, key, shift);
        } } };
    for (auto& entry : kHandlers) {
        if (entry.name == name)
            return TMethod { TNotifyEvent { [this, handler = entry.handler](TObject* sender) { (this->*handler)(sender); } } };
    }
    return std::nullopt;
}

bool TForm1::BindField(std::string_view name, TComponent* component)
{
    for (auto& entry : kFields) {
        if (entry.name == name)
            return entry.bind(*this, component);
    }
    return false;
}

TTimer* TForm1::TimerNumber(int number) const
{
    if (number < 1 || number > 36)
        return nullptr;
    return this->*kTimers[std::size_t(number)];
}

CueStage TForm1::Stage() const
{
    CueStage stage { *Label1, *Label2, *Image1, *Button1, {} };
    for (int number = 1; number <= 36; ++number)
        stage.timers[std::size_t(number)] = TimerNumber(number);
    return stage;
}

void TForm1::FormCreate(TObject*)
{
    StartMusic(*MediaPlayer1);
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
