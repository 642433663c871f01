#include "effects/look.h"

#include <algorithm>
#include <cmath>

namespace {

Look g_look = Look::AsDesigned;

// sRGB's transfer function and its inverse, on 0 to 1.
double Linear(int component)
{
    double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int Encoded(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return int(std::lround(c * 255));
}

constexpr double kRedWeight = 0.2126;
constexpr double kGreenWeight = 0.7152;
constexpr double kBlueWeight = 0.0722;

// A saturated red has at least 0.8 of its light in red; the gentle colours
// keep at most 0.75 there.
constexpr double kMostRed = 0.75;

// The design's aqua at the design's fuchsia's luminance: a teal.
constexpr TColor kGentleAqua = RGB(0, 162, 162);

}

void UseLook(Look look) { g_look = look; }
Look CurrentLook() { return g_look; }

double RelativeLuminance(TColor color)
{
    return kRedWeight * Linear(RedOf(color)) + kGreenWeight * Linear(GreenOf(color))
        + kBlueWeight * Linear(BlueOf(color));
}

TColor GentleFlickerColor(std::int32_t drawn)
{
    int red = drawn & 0xFF;
    int green = (drawn >> 8) & 0xFF;
    double r = Linear(red), g = Linear(green);
    // Black has no hue of its own: it is taken as the yellow between.
    double share = r + g > 0 ? r / (r + g) : 0.5;
    share *= kMostRed;
    double brightness = std::max(red, green) / 255.0;
    double luminance = kGentleDarkest + (kGentleBrightest - kGentleDarkest) * brightness;
    double scale = luminance / (kRedWeight * share + kGreenWeight * (1 - share));
    return RGB(Encoded(scale * share), Encoded(scale * (1 - share)), 0);
}

TColor FlickerColor(std::int32_t drawn) { return g_look == Look::Gentle ? GentleFlickerColor(drawn) : drawn; }

TColor LineColor(TColor designed)
{
    if (g_look == Look::Gentle && designed == clAqua)
        return kGentleAqua;
    return designed;
}
