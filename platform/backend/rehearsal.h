#pragma once

#include "backend/forwarding_backend.h"

#include <memory>
#include <vector>

// Any back end, run ahead unseen. From Begin its clock is virtual: a wait
// jumps to its deadline, input waits (but a quit request, which ends the
// rehearsal's program as any other), and music that is played only notes
// when. At End the back end's own clock goes on from the virtual moment,
// and the music starts as far into the track as it would be by then. Away
// from a rehearsal it hands every call on unchanged.
class Rehearsal final : public ForwardingBackend {
public:
    explicit Rehearsal(Backend& inner);
    ~Rehearsal() override;

    void Begin();
    void End();
    bool Rehearsing() const { return m_clock.IsVirtual(); }
    // While rehearsing, the back end below is asked for input on one of
    // the loop's passes in this many.
    static constexpr unsigned kPassesPerAsk = 1024;

    Clock& GetClock() override { return m_clock; }
    bool PollEvent(InputEvent& event) override;
    void WaitEvent(std::optional<Micros> deadline) override;

    std::unique_ptr<MusicTrack> OpenMusic(const std::string& path) override;
    void ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump) override;

private:
    // The inner back end's clock, or a virtual one ahead of it.
    class RehearsedClock final : public Clock {
    public:
        explicit RehearsedClock(const Clock& inner)
            : m_inner(inner)
        {
        }
        Micros Now() const override { return m_virtual ? m_now : m_inner.Now() + m_offset; }
        bool IsVirtual() const { return m_virtual; }
        void StartVirtual();
        void AdvanceTo(Micros t);
        void TakeOver();
        // The moment on the inner back end's clock.
        Micros ToInner(Micros t) const { return t - m_offset; }

    private:
        const Clock& m_inner;
        bool m_virtual { false };
        Micros m_now { 0 };
        Micros m_offset { 0 };
    };
    class RehearsedTrack;

    RehearsedClock m_clock;
    std::vector<RehearsedTrack*> m_tracks;
    std::vector<InputEvent> m_held;
    int m_open_boxes { 0 };
    unsigned m_passes { 0 };
};
