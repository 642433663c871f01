#pragma once

#include "gfx/text.h"
#include "gui/control.h"
#include "gui/font.h"

// A push button: a window of its own on top of the main window, pressed by
// a click or, while it has the focus, by Enter or Space.
class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    TFont& Font() { return m_font; }
    bool Focused() const;
    void Click();

    bool IsWindowed() const override { return true; }
    void Paint(Painter& painter) override;
    void WarmUp() override { TextBlock::WarmUp(m_font.LayoutStyle()); }
    void ResolutionChanged() override { m_font.ResolutionChanged(); }
    bool KeyDown(std::uint16_t key, TShiftState shift) override;
    void MouseDown(int x, int y) override;
    void MouseUp(int x, int y) override;
    void CancelMouseCapture() override;
    void SetProperty(std::string_view name, const PropertyValue& value) override;
    void SetEvent(std::string_view name, const TMethod& method) override;

private:
    std::string m_caption;
    TFont m_font;
    TNotifyEvent m_on_click;
    bool m_pressed { false };
    TextBlock m_text;
};
