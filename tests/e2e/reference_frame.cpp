#include "reference_frame.h"

#include "app/Unit1.h"
#include "app/program.h"
#include "effects/random.h"
#include "gui/application.h"
#include "headless/headless_backend.h"

namespace e2e {

std::vector<std::uint32_t> ReferenceFrame(int width, int height, int ms, int dpi)
{
    UseTheProgramsFiles();
    HeadlessBackend backend(width, height, dpi);
    SetRandomState(kRandomStart);
    ClassLibraryScope platform(backend);
    Unit1Initialization();
    std::vector<std::uint32_t> pixels;
    if (!StartUp())
        return pixels;
    Application->ShowMainForm();
    RunToSequenceStart();
    Application->RunUntil(backend.GetClock().Now() + MillisToMicros(ms));
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.push_back(PixelOf(backend.Pixels().PixelAt(x, y)));
    }
    return pixels;
}

}
