#pragma once

#include "gfx/bitmap.h"
#include "gui/control.h"

// The picture control: its bitmap at its own size, centred in its bounds,
// with the transparent colour left undrawn.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);

    TBitmap& Picture() { return m_picture; }

    // Top-left corner of the picture within the control.
    int PictureLeft() const { return (Width() - m_picture.Width()) / 2; }
    int PictureTop() const { return (Height() - m_picture.Height()) / 2; }

    void Paint(Painter& painter) override;
    void SetProperty(std::string_view name, const PropertyValue& value) override;

private:
    TBitmap m_picture;
    bool m_center { false };
    bool m_transparent { false };
};
