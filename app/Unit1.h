#pragma once

#include "button.h"
#include "cue_sheet.h"
#include "form.h"
#include "image.h"
#include "label.h"
#include "media_player.h"
#include "timer.h"

#include <cstdint>

// The show's one window. Its fields are the components of its design and
// its handlers the events they raise; each handler hands over to the cue
// sheet, the effects or the music.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);

    TTimer* Timer1 { nullptr };
    TTimer* Timer2 { nullptr };
    TTimer* Timer3 { nullptr };
    TTimer* Timer4 { nullptr };
    TTimer* Timer5 { nullptr };
    TMediaPlayer* MediaPlayer1 { nullptr };
    TLabel* Label1 { nullptr };
    TLabel* Label2 { nullptr };
    TTimer* Timer6 { nullptr };
    TTimer* Timer7 { nullptr };
    TTimer* Timer8 { nullptr };
    TTimer* Timer9 { nullptr };
    TTimer* Timer10 { nullptr };
    TTimer* Timer11 { nullptr };
    TTimer* Timer12 { nullptr };
    TTimer* Timer13 { nullptr };
    TTimer* Timer14 { nullptr };
    TTimer* Timer15 { nullptr };
    TTimer* Timer16 { nullptr };
    TTimer* Timer17 { nullptr };
    TTimer* Timer18 { nullptr };
    TTimer* Timer19 { nullptr };
    TTimer* Timer20 { nullptr };
    TTimer* Timer21 { nullptr };
    TTimer* Timer22 { nullptr };
    TTimer* Timer23 { nullptr };
    TTimer* Timer24 { nullptr };
    TImage* Image1 { nullptr };
    TTimer* Timer25 { nullptr };
    TTimer* Timer26 { nullptr };
    TTimer* Timer27 { nullptr };
    TTimer* Timer28 { nullptr };
    TTimer* Timer29 { nullptr };
    TTimer* Timer30 { nullptr };
    TTimer* Timer31 { nullptr };
    TTimer* Timer32 { nullptr };
    TTimer* Timer33 { nullptr };
    TTimer* Timer34 { nullptr };
    TTimer* Timer35 { nullptr };
    TTimer* Timer36 { nullptr };
    TButton* Button1 { nullptr };

    void Timer1Timer(TObject* Sender);
    void Timer2Timer(TObject* Sender);
    void Timer3Timer(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Timer4Timer(TObject* Sender);
    void Timer5Timer(TObject* Sender);
    void Timer6Timer(TObject* Sender);
    void Timer7Timer(TObject* Sender);
    void Timer8Timer(TObject* Sender);
    void Timer9Timer(TObject* Sender);
    void Timer10Timer(TObject* Sender);
    void Timer11Timer(TObject* Sender);
    void Timer12Timer(TObject* Sender);
    void Timer13Timer(TObject* Sender);
    void Timer14Timer(TObject* Sender);
    void Timer15Timer(TObject* Sender);
    void Timer16Timer(TObject* Sender);
    void Timer17Timer(TObject* Sender);
    void Timer18Timer(TObject* Sender);
    void Timer19Timer(TObject* Sender);
    void Timer20Timer(TObject* Sender);
    void Timer21Timer(TObject* Sender);
    void Timer22Timer(TObject* Sender);
    void Timer23Timer(TObject* Sender);
    void Timer24Timer(TObject* Sender);
    void Timer25Timer(TObject* Sender);
    void Timer26Timer(TObject* Sender);
    void Timer27Timer(TObject* Sender);
    void Timer28Timer(TObject* Sender);
    void Timer29Timer(TObject* Sender);
    void Timer30Timer(TObject* Sender);
    void Timer31Timer(TObject* Sender);
    void Timer32Timer(TObject* Sender);
    void Timer33Timer(TObject* Sender);
    void Timer34Timer(TObject* Sender);
    void Timer35Timer(TObject* Sender);
    void Timer36Timer(TObject* Sender);
    void Button1Click(TObject* Sender);
    void FormKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);

    // Timer1 to Timer36 by number.
    TTimer* TimerNumber(int number) const;
    // What the cue sheet acts on.
    CueStage Stage() const;

protected:
    std::optional<TMethod> MethodAddress(std::string_view name) override;
    bool BindField(std::string_view name, TComponent* component) override;
};

extern TForm1* Form1;

// The window's design: every component with its properties.
extern const DesignObject Form1Design;

// The unit's start-up step, run before the window exists.
void Unit1Initialization();
