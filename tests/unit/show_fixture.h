#pragma once

#include "app/Unit1.h"
#include "app/program.h"
#include "effects/look.h"
#include "effects/random.h"
#include "gui/application.h"
#include "gui/design_loader.h"
#include "gui/property_reader.h"
#include "headless/headless_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The window's design as data, read as the loader reads it; a missing
// entry fails the test.
inline const DesignObject& DesignOf(std::string_view component)
{
    if (const DesignObject* child = DesignChild(Form1Design, component))
        return *child;
    throw std::out_of_range("no " + std::string(component) + " in the design");
}

inline int DesignNumber(const DesignObject& object, std::string_view property)
{
    const PropertyValue* value = DesignedValue(object, property);
    if (!value)
        throw std::out_of_range("no " + std::string(property) + " in the design of " + std::string(object.name));
    return int(IntValue(property, *value));
}

inline TRect DesignBounds(std::string_view component)
{
    const DesignObject& object = DesignOf(component);
    return Bounds(DesignNumber(object, "Left"), DesignNumber(object, "Top"), DesignNumber(object, "Width"),
        DesignNumber(object, "Height"));
}

inline TRect DesignClientRect()
{
    return Bounds(0, 0, DesignNumber(Form1Design, "ClientWidth"), DesignNumber(Form1Design, "ClientHeight"));
}

// Sanitizers hold freed memory back, so resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// The real program, headless: the real design, handlers and paints on an
// offscreen surface, driven by a virtual clock, in the look asked for.
class Program {
public:
    explicit Program(int width = 1920, int height = 1080, int dpi = 96, Look look = Look::AsDesigned)
        : backend(width, height, dpi)
    {
        platform.emplace(backend, look);
    }

    // Start-up up to the loop, as the real entry point does it.
    bool Start()
    {
        if (!StartUp())
            return false;
        Application->ShowMainForm();
        return true;
    }

    // Runs until the sequence start (the first tick of Timer6) and returns
    // its moment.
    Micros RunToSequenceStart()
    {
        ::RunToSequenceStart();
        sequence_start = Now();
        return sequence_start;
    }

    // Runs up to `ms` milliseconds after the sequence start.
    void RunTo(std::int64_t ms) { Application->RunUntil(sequence_start + MillisToMicros(ms)); }
    void RunFor(std::int64_t ms) { Application->RunUntil(Now() + MillisToMicros(ms)); }
    // On the clock the program runs on: the rehearsal's.
    Micros Now() { return platform->ProgramBackend().GetClock().Now(); }
    std::optional<Micros> NextDue() { return Application->Timers().NextDue(); }

    TColor Pixel(int x, int y) { return backend.Pixels().PixelAt(x, y); }
    std::uint64_t Paints() { return Form1->PaintCount(); }

    HeadlessBackend backend;
    std::optional<ProgramScope> platform;
    Micros sequence_start { 0 };
};

// Input as a back end delivers it.
inline InputEvent KeyDown(std::uint16_t key, TShiftState shift = 0)
{
    return { .kind = InputEvent::Kind::KeyDown, .key = key, .shift = shift };
}
inline InputEvent MouseDownAt(int x, int y) { return { .kind = InputEvent::Kind::MouseDown, .x = x, .y = y }; }
inline InputEvent MouseUpAt(int x, int y) { return { .kind = InputEvent::Kind::MouseUp, .x = x, .y = y }; }

// Counts pixels of one colour in a rectangle.
inline int CountColor(Program& program, TColor color, TRect area)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += program.Pixel(x, y) == color;
    return count;
}
