#pragma once

#include <utility>

// Runs a step when the scope is left, however it is left: the undo of a
// push, a count or a mark made on the way in.
template <typename Step> class ScopeExit {
public:
    explicit ScopeExit(Step step)
        : m_step(std::move(step))
    {
    }
    ~ScopeExit() { m_step(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Step m_step;
};
