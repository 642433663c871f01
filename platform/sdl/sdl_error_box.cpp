#include "sdl/sdl_error_box.h"

#include "core/exception.h"
#include "gfx/color.h"
#include "gfx/painter.h"
#include "gfx/text.h"
#include "sdl/native_window.h"
#include "sdl/sdl_window_pixels.h"
#include "sdl/wayland/wayland_shell.h"
#include "sdl/x11/x11_desktop.h"

#include <algorithm>

namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
// The text's lines are broken to this width, or narrower where the output
// leaves less, inside a long word (a path) too; the box grows in height for
// them.
constexpr int kMostTextWidth = 880;
constexpr int kLeastTextWidth = 160;
// What the box leaves of the output to either side.
constexpr int kRoomBeside = 32;
// The title bar the box draws itself where the compositor draws none.
constexpr int kTitleBarHeight = 30;

constexpr int kTextPixels = 14;
// The narrowest box, for a short sentence.
constexpr int kLeastWidth = 280;
// Half the arms of the crosses: the close button's and the stop icon's.
constexpr double kCloseArm = 5, kStopArm = 7;

const TColor kFace = Grey(240);
const TColor kTitleBar = RGB(51, 51, 56);
const TColor kStop = RGB(204, 26, 26);
const TColor kFocus = RGB(0, 120, 214);

void LayOut(TextBlock& layout, const std::string& text, const TextStyle& font, int width)
{
    layout.Update(text, font, width, TextBlock::Breaks::InsideLongWords, TextBlock::Lines::FromTheLeft);
}

bool AnswersTheBox(SDL_Keycode key)
{
    return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE || key == SDLK_ESCAPE;
}

bool OnWayland(SDL_Window* window)
{
    auto native = NativeWindow(window);
    return native && native->subsystem == SDL_SYSWM_WAYLAND;
}

}

SdlErrorBox::SdlErrorBox(
    const std::string& caption, const std::string& text, const std::string& face, SDL_Window* parent, int output_width)
    : m_font { face, kTextPixels, false }
    , m_text_width(
          std::clamp(output_width - 2 * kRoomBeside - kMargin * 3 - kIconSize, kLeastTextWidth, kMostTextWidth))
    , m_caption(caption)
    , m_text(text)
    , m_parent(parent)
{
    TextBlock layout(FaceSource::OwnThenSystem);
    LayOut(layout, text, m_font, m_text_width);
    m_width = std::max(kMargin * 3 + kIconSize + layout.Width(), kLeastWidth);
    int body = kMargin * 3 + std::max(kIconSize, layout.Height()) + kButtonHeight;
    // Not resizable: SDL gives it equal minimum and maximum sizes on X11.
    m_window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
        m_width, body, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!m_window)
        return;
    m_id = SDL_GetWindowID(m_window);
    m_wayland = OnWayland(m_window);
    // A compositor that draws no title bars (weston, GNOME) gets ours.
    if (m_wayland && !WaylandGlobals::Of(WaylandDisplay()).ServerDecorations()) {
        m_title_bar = kTitleBarHeight;
        SDL_SetWindowSize(m_window, m_width, body + m_title_bar);
        SDL_SetWindowHitTest(m_window, HitTest, this);
    }
    m_height = body + m_title_bar;
    m_ok = Bounds((m_width - kButtonWidth) / 2, m_height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
    m_close = Bounds(m_width - kTitleBarHeight, 0, kTitleBarHeight, kTitleBarHeight);
    if (parent && !m_wayland)
        SDL_SetWindowModalFor(m_window, parent);
    if (auto native = NativeWindow(m_window); native && native->subsystem == SDL_SYSWM_X11) {
        m_x_window = native->info.x11.window;
        XWindow parent_window = 0;
        if (auto owner = NativeWindow(parent); owner && owner->subsystem == SDL_SYSWM_X11)
            parent_window = owner->info.x11.window;
        x11::MakeDialog(native->info.x11.display, m_x_window, parent_window);
    }
    m_pixels = CreateWindowPixels(m_window);
}

wl_display* SdlErrorBox::WaylandDisplay() const
{
    auto native = NativeWindow(m_window);
    return native && native->subsystem == SDL_SYSWM_WAYLAND ? native->info.wl.display : nullptr;
}

SDL_HitTestResult SdlErrorBox::HitTest(SDL_Window*, const SDL_Point* point, void* data)
{
    // The title bar moves the box; its close button is a button.
    auto* box = static_cast<SdlErrorBox*>(data);
    if (point->y < box->m_title_bar && !box->m_close.Contains(point->x, point->y))
        return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

SdlErrorBox::~SdlErrorBox()
{
    m_pixels.reset();
    if (m_gone && m_x_window) {
        if (auto native = NativeWindow(m_window); native && native->subsystem == SDL_SYSWM_X11)
            x11::ForgetGoneWindow(native->info.x11.display, m_x_window);
    }
    if (m_window)
        SDL_DestroyWindow(m_window);
}

void SdlErrorBox::Show()
{
    SDL_ShowWindow(m_window);
    // On Wayland a dialog's size and parent can be told only once it has
    // its role, which SDL gives it in showing it; they count from its first
    // frame on, which comes next.
    if (m_wayland)
        wayland::MakeDialog(m_window, m_parent, m_width, m_height);
    SDL_RaiseWindow(m_window);
    SDL_SetWindowInputFocus(m_window);
    Draw();
}

void SdlErrorBox::Draw()
{
    try {
        DrawFace();
    } catch (const Exception&) {
        // A box that cannot be drawn cannot be answered either; its text is
        // on standard error already.
        m_answered = true;
    }
}

void SdlErrorBox::DrawFace()
{
    if (!m_pixels || m_pixels->Width() <= 0)
        return;
    PixelImage& pixels = m_pixels->Target();
    {
        Painter painter(pixels);
        // Laid out in the window system's units, drawn at its pixels' scale.
        painter.Scale(double(m_pixels->Width()) / m_width);
        painter.Fill(kFace);

        if (m_title_bar > 0) {
            painter.FillRect(Bounds(0, 0, m_width, m_title_bar), kTitleBar);
            TextBlock title(FaceSource::OwnThenSystem);
            title.Update(m_caption, m_font, TextBlock::kNoWrap);
            painter.Text(title, (m_width - title.Width()) / 2, (m_title_bar - title.Height()) / 2, clWhite);
            // The close button: a cross.
            double cx = m_close.left + m_close.Width() / 2.0, cy = m_close.top + m_close.Height() / 2.0;
            TColor cross = m_close_down ? Grey(153) : clWhite;
            painter.Segment(cx - kCloseArm, cy - kCloseArm, cx + kCloseArm, cy + kCloseArm, 2, cross);
            painter.Segment(cx + kCloseArm, cy - kCloseArm, cx - kCloseArm, cy + kCloseArm, 2, cross);
        }
        painter.Translate(0, m_title_bar);
        // The stop icon: a red disc with a white cross.
        double cx = kMargin + kIconSize / 2.0, cy = kMargin + kIconSize / 2.0;
        painter.Disc(cx, cy, kIconSize / 2.0, kStop);
        painter.Segment(cx - kStopArm, cy - kStopArm, cx + kStopArm, cy + kStopArm, 4, clWhite);
        painter.Segment(cx + kStopArm, cy - kStopArm, cx - kStopArm, cy + kStopArm, 4, clWhite);
        TextBlock text(FaceSource::OwnThenSystem);
        LayOut(text, m_text, m_font, m_text_width);
        painter.Text(text, kMargin * 2 + kIconSize, kMargin + std::max(0, (kIconSize - text.Height()) / 2), clBlack);
        painter.Restore();

        // The OK button, which has the focus.
        painter.FillRect(m_ok, kFocus);
        painter.FillRect(
            Bounds(m_ok.left + 2, m_ok.top + 2, m_ok.Width() - 4, m_ok.Height() - 4), Grey(m_ok_down ? 204 : 230));
        TextBlock label(FaceSource::OwnThenSystem);
        label.Update("OK", m_font, TextBlock::kNoWrap);
        painter.Text(label, m_ok.left + (m_ok.Width() - label.Width()) / 2,
            m_ok.top + (m_ok.Height() - label.Height()) / 2, clBlack);
    }
    pixels.Finish();
    m_pixels->Present(TRect { 0, 0, m_pixels->Width(), m_pixels->Height() });
}

void SdlErrorBox::HandleEvent(const SDL_Event& event, bool topmost)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && m_pixels)
            m_pixels->Reset();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            Draw();
        else if (event.window.event == SDL_WINDOWEVENT_CLOSE && topmost)
            m_answered = true;
        break;
    case SDL_KEYDOWN:
        if (topmost && !event.key.repeat && AnswersTheBox(event.key.keysym.sym))
            m_key_down = event.key.keysym.sym;
        break;
    case SDL_KEYUP:
        // Answered when the key is let go, so that a held Escape does not
        // go on to the window behind the box and end the program.
        if (topmost && m_key_down != SDLK_UNKNOWN && event.key.keysym.sym == m_key_down)
            m_answered = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (topmost && event.button.button == SDL_BUTTON_LEFT) {
            m_ok_down = m_ok.Contains(event.button.x, event.button.y);
            m_close_down = m_title_bar > 0 && m_close.Contains(event.button.x, event.button.y);
            if (m_ok_down || m_close_down)
                Draw();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (m_ok_down || m_close_down) {
            const TRect& pressed = m_ok_down ? m_ok : m_close;
            m_ok_down = m_close_down = false;
            if (pressed.Contains(event.button.x, event.button.y))
                m_answered = true;
            else
                Draw();
        }
        break;
    default:
        break;
    }
}
