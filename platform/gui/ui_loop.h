#pragma once

#include "backend/backend.h"
#include "core/event_loop.h"

// The loop the components live in: the core's passes, over a back end that
// also gives them the main window, the music and the error box.
class UiLoop final : public EventLoop {
public:
    explicit UiLoop(Backend& backend)
        : EventLoop(backend)
        , m_backend(backend)
    {
    }

    Backend& GetBackend() const { return m_backend; }

private:
    Backend& m_backend;
};
