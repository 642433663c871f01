#pragma once

#include "core/event_source.h"
#include "core/keys.h"

#include <cstdint>

// What the program and the page say to each other, written here once: the
// page's script takes it from the build (app/site/page_boundary.cpp writes
// it into page.js), the back end from this header.

struct PageName {
    const char* name;
    int value;
};

// The page's kinds of event, numbered from 1 in this order.
struct PageEventKind {
    const char* name;
    InputEvent::Kind kind;
};
inline constexpr PageEventKind kPageEvents[] = {
    { "KeyDown", InputEvent::Kind::KeyDown },
    { "MouseDown", InputEvent::Kind::MouseDown },
    { "MouseUp", InputEvent::Kind::MouseUp },
    { "Activated", InputEvent::Kind::Activated },
    { "Deactivated", InputEvent::Kind::Deactivated },
    { "Exposed", InputEvent::Kind::Exposed },
    { "Resized", InputEvent::Kind::Resized },
    { "Close", InputEvent::Kind::CloseRequest },
};

// The bits of an event's shift state, as the loop reads them.
inline constexpr PageName kPageShifts[] = {
    { "Shift", ssShift },
    { "Alt", ssAlt },
    { "Ctrl", ssCtrl },
    { "Left", ssLeft },
};

// The keys the show reacts to: the page keeps the browser's own use of them
// (scrolling, moving the focus) from fighting the show's.
inline constexpr PageName kPageKeys[] = {
    { "Tab", VK_TAB },
    { "Return", VK_RETURN },
    { "Escape", VK_ESCAPE },
    { "Space", VK_SPACE },
};
