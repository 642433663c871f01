#include "gui/image.h"

#include "core/exception.h"
#include "gui/property_reader.h"
#include "gui/resources.h"

TImage::TImage(TComponent* owner)
    : TControl(owner)
{
}

void TImage::Paint(Painter& painter)
{
    if (m_picture.Empty())
        return;
    int x = Left() + (m_center ? PictureLeft() : 0);
    int y = Top() + (m_center ? PictureTop() : 0);
    // Opaque: the key colour is drawn like any other.
    if (!m_transparent)
        painter.FillRect(Bounds(x, y, m_picture.Width(), m_picture.Height()), m_picture.TransparentColor());
    painter.Picture(m_picture, x, y);
}

void TImage::SetProperty(std::string_view name, const PropertyValue& value)
{
    if (name == "Picture") {
        auto bytes = FindResource(ResourceValue(name, value));
        if (bytes.empty())
            throw Exception("Resource " + std::string(ResourceValue(name, value)) + " not found");
        m_picture.LoadFromBytes(bytes);
        // Made now, while the window is built, rather than on the first
        // paint that shows the picture.
        m_picture.TransparentPicture();
        Invalidate();
    } else if (name == "Center")
        m_center = BoolValue(name, value);
    else if (name == "Transparent")
        m_transparent = BoolValue(name, value);
    else if (name == "AutoSize")
        BoolValue(name, value); // overruled by the client alignment
    else
        TControl::SetProperty(name, value);
}
