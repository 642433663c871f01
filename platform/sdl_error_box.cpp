#include "sdl_error_box.h"

#include "cairo_support.h"
#include "color.h"
#include "exception.h"
#include "font.h"
#include "text.h"
#include "window_pixels.h"
#include "x11_desktop.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kMostTextWidth = 880;

TFont BoxFont()
{
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetHeight(-14);
    return font;
}

bool AnswersTheBox(SDL_Keycode key)
{
    return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE || key == SDLK_ESCAPE;
}

}

SdlErrorBox::SdlErrorBox(const std::string& caption, const std::string& text, SDL_Window* parent)
    : m_text(text)
{
    TextLayout layout(FaceSource::OwnThenSystem);
    layout.Update(text, BoxFont(), -1);
    int width = std::max(kMargin * 3 + kIconSize + std::min(layout.Width(), kMostTextWidth), 280);
    int height = kMargin * 3 + std::max(kIconSize, layout.Height()) + kButtonHeight;
    m_ok = Bounds((width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
    // Not resizable: SDL gives it equal minimum and maximum sizes.
    m_window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
        width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!m_window)
        return;
    m_id = SDL_GetWindowID(m_window);
    if (parent)
        SDL_SetWindowModalFor(m_window, parent);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(m_window, &info) && info.subsystem == SDL_SYSWM_X11) {
        m_x_window = info.info.x11.window;
        SDL_SysWMinfo parent_info;
        SDL_VERSION(&parent_info.version);
        XWindow parent_window = 0;
        if (parent && SDL_GetWindowWMInfo(parent, &parent_info) && parent_info.subsystem == SDL_SYSWM_X11)
            parent_window = parent_info.info.x11.window;
        x11::MakeDialog(info.info.x11.display, m_x_window, parent_window);
    }
    m_pixels = CreateWindowPixels(m_window);
}

SdlErrorBox::~SdlErrorBox()
{
    m_pixels.reset();
    if (m_gone && m_x_window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(m_window, &info) && info.subsystem == SDL_SYSWM_X11)
            x11::ForgetGoneWindow(info.info.x11.display, m_x_window);
    }
    if (m_window)
        SDL_DestroyWindow(m_window);
}

void SdlErrorBox::Show()
{
    SDL_ShowWindow(m_window);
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
    cairo_surface_t* pixels = m_pixels->Target();
    CairoContext context = DrawOn(pixels);
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);

    // The stop icon: a red disc with a white cross.
    double cx = kMargin + kIconSize / 2.0, cy = kMargin + kIconSize / 2.0;
    cairo_arc(cr, cx, cy, kIconSize / 2.0, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.80, 0.10, 0.10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, cx - 7, cy - 7);
    cairo_line_to(cr, cx + 7, cy + 7);
    cairo_move_to(cr, cx + 7, cy - 7);
    cairo_line_to(cr, cx - 7, cy + 7);
    cairo_stroke(cr);

    TextLayout text(FaceSource::OwnThenSystem);
    text.Update(m_text, BoxFont(), -1);
    text.Draw(cr, kMargin * 2 + kIconSize, kMargin + std::max(0, (kIconSize - text.Height()) / 2), clBlack);

    // The OK button, which has the focus.
    cairo_set_source_rgb(cr, 0.0, 0.47, 0.84);
    cairo_rectangle(cr, m_ok.left, m_ok.top, m_ok.Width(), m_ok.Height());
    cairo_fill(cr);
    double face = m_ok_down ? 0.80 : 0.90;
    cairo_set_source_rgb(cr, face, face, face);
    cairo_rectangle(cr, m_ok.left + 2, m_ok.top + 2, m_ok.Width() - 4, m_ok.Height() - 4);
    cairo_fill(cr);
    TextLayout label(FaceSource::OwnThenSystem);
    label.Update("OK", BoxFont(), -1);
    label.Draw(
        cr, m_ok.left + (m_ok.Width() - label.Width()) / 2, m_ok.top + (m_ok.Height() - label.Height()) / 2, clBlack);
    context.reset();
    cairo_surface_flush(pixels);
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
        if (topmost && event.button.button == SDL_BUTTON_LEFT && m_ok.Contains(event.button.x, event.button.y)) {
            m_ok_down = true;
            Draw();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (m_ok_down) {
            m_ok_down = false;
            if (m_ok.Contains(event.button.x, event.button.y))
                m_answered = true;
            else
                Draw();
        }
        break;
    default:
        break;
    }
}
