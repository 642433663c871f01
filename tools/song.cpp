// The soundtrack. Each section is stretched to start exactly on a cue of the show,
// so the tempo drifts a little (106-127 BPM) from section to section while every hit lands.
#include "tools/song.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tools/synth.h"

namespace sfd::assetgen {
namespace {

struct Grid {
    double t0, beat;
    double At(double b) const { return t0 + b * beat; }
};

Grid Over(double start, double end, double beats) { return { start, (end - start) / beats }; }

using Chord = std::vector<int>;

Chord ChordOf(std::string_view names)
{
    Chord c;
    std::size_t pos = 0;
    while (pos < names.size()) {
        const auto end = names.find(' ', pos);
        const auto tok = names.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!tok.empty())
            c.push_back(NoteNumber(tok));
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return c;
}

class Band {
public:
    explicit Band(Synth& s)
        : m_s(s)
    {
    }

    // --- pitched instruments ---------------------------------------------------
    void Lead(double t, double d, int m, double vel = 1, double vib = 0.18)
    {
        Voice v;
        v.start = t, v.gate = d * 0.92, v.freq = NoteHz(m), v.duty = 0.25, v.gain = 0.12 * vel, v.pan = -0.12;
        v.env = { 0.003, 0.2, 0.6, 0.07 };
        v.vib_depth = vib, v.vib_rate = 5.8, v.vib_delay = 0.16, v.echo = 0.35, v.lowpass = 7000;
        m_s.Add(v);
        // A quieter thin-duty twin, a hair sharp, thickens the lead without hiding the chip tone.
        v.duty = 0.125, v.freq = NoteHz(m + 0.08), v.gain = 0.045 * vel, v.pan = 0.3, v.echo = 0.15;
        m_s.Add(v);
    }

    void Harmony(double t, double d, int m, double vel = 1)
    {
        Voice v;
        v.start = t, v.gate = d * 0.9, v.freq = NoteHz(m), v.duty = 0.125, v.gain = 0.055 * vel, v.pan = 0.4;
        v.env = { 0.003, 0.2, 0.5, 0.08 };
        v.vib_depth = 0.1, v.echo = 0.2, v.lowpass = 6000;
        m_s.Add(v);
    }

    void Bass(double t, double d, int m, double vel = 1)
    {
        Voice v;
        v.start = t, v.gate = d, v.wave = Wave::Triangle, v.freq = NoteHz(m), v.gain = 0.34 * vel;
        v.env = { 0.002, 0.25, 0.8, 0.03 };
        m_s.Add(v);
        v.wave = Wave::Pulse, v.duty = 0.25, v.gain = 0.055 * vel, v.lowpass = 1400;
        m_s.Add(v);
    }

    void Stab(double t, double d, const Chord& c, double vel = 1)
    {
        double pan = -0.3;
        for (int m : c) {
            Voice v;
            v.start = t, v.gate = d, v.freq = NoteHz(m), v.duty = 0.5, v.gain = 0.07 * vel, v.pan = pan;
            v.env = { 0.002, 0.18, 0.25, 0.12 };
            v.echo = 0.4, v.lowpass = 5000;
            m_s.Add(v);
            pan += 0.6 / static_cast<double>(c.size());
        }
    }

    void Pad(double t, double d, const Chord& c, double vel = 1, double release = 0.5)
    {
        double pan = -0.4;
        for (int m : c) {
            Voice v;
            v.start = t, v.gate = d, v.freq = NoteHz(m), v.duty = 0.5, v.gain = 0.035 * vel, v.pan = pan;
            v.env = { 0.22, 0.6, 0.75, release };
            v.vib_depth = 0.07, v.vib_rate = 4.3, v.vib_delay = 0.3, v.echo = 0.3, v.lowpass = 1800;
            m_s.Add(v);
            pan += 0.8 / static_cast<double>(c.size());
        }
    }

    // A fast chip arpeggio through the chord: one voice that hops between notes.
    void Shimmer(double t, double d, const Chord& c, double vel = 1)
    {
        Voice v;
        v.start = t, v.gate = d, v.freq = NoteHz(c[0] + 12), v.duty = 0.125, v.gain = 0.032 * vel, v.pan = 0.45;
        v.env = { 0.002, 0.3, 0.7, 0.05 };
        v.arp_count = 0;
        for (int m : c)
            if (v.arp_count < 4)
                v.arp[static_cast<std::size_t>(v.arp_count++)] = m - c[0];
        v.arp_step = 1.0 / 32, v.lowpass = 6000;
        m_s.Add(v);
    }

    void Pluck(double t, int m, double vel, double pan)
    {
        Voice v;
        v.start = t, v.gate = 0.09, v.freq = NoteHz(m), v.duty = 0.25, v.gain = 0.07 * vel, v.pan = pan;
        v.env = { 0.002, 0.07, 0.2, 0.05 };
        v.echo = 0.5, v.lowpass = 6500;
        m_s.Add(v);
    }

    // --- drum kit ---------------------------------------------------------------
    void Kick(double t, double vel = 1)
    {
        Voice v;
        v.start = t, v.gate = 0.35, v.wave = Wave::Sine, v.freq = 47, v.gain = 0.7 * vel;
        v.env = { 0.0008, 0.15, 0, 0.02 };
        v.slide = 3.8, v.slide_time = 0.028;
        m_s.Add(v);
        Voice click;
        click.start = t, click.gate = 0.006, click.wave = Wave::Noise, click.freq = 30000, click.gain = 0.18 * vel;
        click.env = { 0.0005, 0.003, 0, 0.002 };
        click.highpass = 1200;
        m_s.Add(click);
    }

    void Snare(double t, double vel = 1)
    {
        Voice n;
        n.start = t, n.gate = 0.3, n.wave = Wave::Noise, n.freq = 22000, n.gain = 0.34 * vel, n.pan = 0.05;
        n.env = { 0.001, 0.085, 0, 0.03 };
        n.highpass = 350, n.lowpass = 9000;
        m_s.Add(n);
        Voice body;
        body.start = t, body.gate = 0.12, body.wave = Wave::Triangle, body.freq = 185, body.gain = 0.26 * vel;
        body.env = { 0.001, 0.05, 0, 0.02 };
        body.slide = 1.6, body.slide_time = 0.02;
        m_s.Add(body);
    }

    void Hat(double t, double vel = 1, bool open = false)
    {
        Voice v;
        v.start = t, v.gate = open ? 0.35 : 0.06, v.wave = Wave::Noise, v.freq = 44100, v.gain = 0.13 * vel;
        v.pan = 0.3;
        v.env = { 0.001, open ? 0.11 : 0.022, 0, 0.02 };
        v.highpass = 7000;
        m_s.Add(v);
    }

    void Crash(double t, double vel = 1)
    {
        Voice v;
        v.start = t, v.gate = 2.0, v.wave = Wave::Noise, v.freq = 40000, v.gain = 0.12 * vel, v.pan = -0.2;
        v.env = { 0.001, 0.5, 0, 0.2 };
        v.highpass = 2500;
        m_s.Add(v);
        v.metallic = true, v.freq = 13000, v.gain = 0.05 * vel, v.env.decay = 0.35, v.pan = 0.2, v.highpass = 3000;
        m_s.Add(v);
    }

    void Tom(double t, int m, double vel = 1)
    {
        Voice v;
        v.start = t, v.gate = 0.3, v.wave = Wave::Sine, v.freq = NoteHz(m), v.gain = 0.45 * vel;
        v.env = { 0.001, 0.12, 0, 0.05 };
        v.slide = 1.8, v.slide_time = 0.04;
        m_s.Add(v);
    }

    // --- effects ----------------------------------------------------------------
    // Two pulse waves a major third apart, sagging in pitch: a cartoon car horn.
    void Honk(double t, double d)
    {
        for (auto [m, pan, gain] :
            { std::tuple { 67.0, -0.2, 0.12 }, std::tuple { 71.0, 0.2, 0.11 }, std::tuple { 55.0, 0.0, 0.06 } }) {
            Voice v;
            v.start = t, v.gate = d, v.freq = NoteHz(m), v.duty = 0.3, v.gain = gain, v.pan = pan;
            v.env = { 0.008, 0.12, 0.85, 0.05 };
            v.slide = 0.93, v.slide_time = 0.03, v.bend = -0.8;
            v.vib_depth = 0.12, v.vib_rate = 9, v.vib_delay = 0.03, v.lowpass = 3200, v.echo = 0.25;
            m_s.Add(v);
        }
    }

    void Riser(double t0, double t1, double vel = 1)
    {
        Voice v;
        v.start = t0, v.gate = t1 - t0, v.wave = Wave::Noise, v.freq = 6000, v.gain = 0.045 * vel, v.pan = -0.1;
        v.env = { t1 - t0, 1, 1, 0.01 };
        v.bend = 30, v.highpass = 600;
        m_s.Add(v);
    }

    void Dive(double t, double d, int m)
    {
        Voice v;
        v.start = t, v.gate = d, v.freq = NoteHz(m), v.duty = 0.5, v.gain = 0.13;
        v.env = { 0.002, 0.4, 0.5, 0.1 };
        v.bend = -24, v.lowpass = 2500, v.echo = 0.3;
        m_s.Add(v);
    }

private:
    Synth& m_s;
};

using Instrument = std::function<void(double t, double d, int m)>;

// One token per step: a note name starts a note, "-" holds it, "." is silence.
void Melody(const Grid& g, double beat0, double step, std::string_view pattern, const Instrument& play)
{
    std::vector<std::string_view> toks;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const auto end = pattern.find(' ', pos);
        const auto tok = pattern.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!tok.empty())
            toks.push_back(tok);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (toks[i] == "-" || toks[i] == ".")
            continue;
        std::size_t len = 1;
        while (i + len < toks.size() && toks[i + len] == "-")
            ++len;
        const double b = beat0 + static_cast<double>(i) * step;
        play(g.At(b), g.At(b + static_cast<double>(len) * step) - g.At(b), NoteNumber(toks[i]));
    }
}

// One character per sixteenth: 'x' full, 'o' medium, ',' soft, 'O' open (hats).
void Drums(
    const Grid& g, double beat0, std::string_view pattern, const std::function<void(double t, double vel, char c)>& hit)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const double vel = c == 'x' || c == 'O' ? 1.0 : c == 'o' ? 0.65 : c == ',' ? 0.38 : 0.0;
        if (vel > 0)
            hit(g.At(beat0 + static_cast<double>(i) * 0.25), vel, c);
    }
}

struct Song {
    Synth synth { kSongSeconds };
    Band band { synth };

    Instrument LeadI(double vel = 1)
    {
        return [this, vel](double t, double d, int m) { band.Lead(t, d, m, vel); };
    }
    Instrument HarmI(double vel = 1)
    {
        return [this, vel](double t, double d, int m) { band.Harmony(t, d, m, vel); };
    }

    // Four on the floor, backbeat snare, sixteenth hats with open off-beats.
    void FullBeat(const Grid& g, int bar, double vel = 1)
    {
        const double b0 = bar * 4.0;
        Drums(g, b0, "x...x...x...x...", [&](double t, double v, char) { band.Kick(t, v * vel); });
        Drums(g, b0, "....x.......x...", [&](double t, double v, char) { band.Snare(t, v * vel); });
        Drums(g, b0, ",,O,,,O,,,O,,,O,", [&](double t, double v, char c) { band.Hat(t, v * vel, c == 'O'); });
    }

    void OctaveBass(const Grid& g, int bar, int root, double vel = 1)
    {
        for (int i = 0; i < 8; ++i) {
            const double b = bar * 4.0 + i * 0.5;
            band.Bass(g.At(b), g.beat * 0.42, root + (i % 2 ? 12 : 0), vel);
        }
    }

    void ArpBar(const Grid& g, int bar, const Chord& c, double vel = 1)
    {
        // Up and back down through two octaves of the chord, ping-ponged across the stereo field.
        const std::vector<int> shape = { 0, 1, 2, 3, 4, 3, 2, 1 };
        for (int i = 0; i < 16; ++i) {
            const int k = shape[static_cast<std::size_t>(i % 8)];
            const int m = c[static_cast<std::size_t>(k) % c.size()] + 12 * (k / static_cast<int>(c.size()));
            band.Pluck(g.At(bar * 4.0 + i * 0.25), m, vel * (i % 4 == 0 ? 1.0 : 0.75), i % 2 ? 0.45 : -0.45);
        }
    }

    void Intro();
    void Welcome();
    void Countdown();
    void Drop();
    void Greetings();
    void Calm();
    void Credits();
    void Thanks();
    void Ending();
};

void Song::Intro()
{
    // "THIS IS THE": three rising tom-and-stab words over a swelling drone.
    const Grid a = Over(0.0, 1.700, 3);
    const Chord words[] = { ChordOf("A3 E4"), ChordOf("C4 G4"), ChordOf("E4 B4") };
    const int toms[] = { NoteNumber("A2"), NoteNumber("C3"), NoteNumber("E3") };
    for (int i = 0; i < 3; ++i) {
        band.Stab(a.At(i), a.beat * 0.5, words[i], 0.9);
        band.Tom(a.At(i), toms[i], 0.8);
    }
    band.Kick(a.At(0), 0.8);
    band.Pad(0.0, 1.7, ChordOf("A2 E3"), 1.2);
    band.Riser(0.0, 1.69, 0.5);

    // "UBER SKULLFIZZ": the first chord and a proud motif.
    const Grid b = Over(1.700, 3.922, 4);
    band.Crash(b.At(0), 0.8);
    band.Kick(b.At(0));
    band.Stab(b.At(0), 0.4, ChordOf("A3 C4 E4 A4"));
    for (int i = 0; i < 8; ++i)
        band.Bass(b.At(i * 0.5), b.beat * 0.42, NoteNumber(i % 2 ? "A3" : "A2"), 0.8);
    Drums(b, 0, "x.......x.......", [&](double t, double v, char) { band.Kick(t, v * 0.8); });
    Drums(b, 0, "....o.......o...", [&](double t, double v, char) { band.Snare(t, v * 0.8); });
    Drums(b, 0, "..,...,...,...,.", [&](double t, double v, char) { band.Hat(t, v); });
    Melody(b, 0, 0.25, "A4 - C5 - E5 - - - A5 - - - G5 - E5 -", LeadI(0.9));
    band.Shimmer(b.At(0), b.beat * 4, ChordOf("A3 C4 E4"));

    // "EXPERIENCE": a two-bar build that tightens from eighths to sixteenths.
    const Grid c = Over(3.922, 8.402, 8);
    band.Crash(c.At(0));
    band.Stab(c.At(0), 0.5, ChordOf("F3 A3 C4 F4"));
    for (int i = 0; i < 16; ++i)
        band.Bass(
            c.At(i * 0.5), c.beat * 0.42, NoteNumber(i < 8 ? (i % 2 ? "F3" : "F2") : (i % 2 ? "G3" : "G2")), 0.85);
    for (int i = 0; i < 8; ++i)
        band.Kick(c.At(i), 0.75 + 0.03 * i);
    for (int i = 0; i < 8; ++i)
        band.Snare(c.At(0.5 + i * 0.5), 0.25 + 0.04 * i);
    for (int i = 0; i < 15; ++i)
        band.Snare(c.At(4.0 + i * 0.25), 0.45 + 0.04 * i);
    ArpBar(c, 0, ChordOf("F4 A4 C5"), 0.7);
    ArpBar(c, 1, ChordOf("G4 B4 D5"), 0.9);
    band.Pad(c.At(0), c.beat * 4, ChordOf("F3 A3 C4"));
    band.Pad(c.At(4), c.beat * 3.75, ChordOf("G3 B3 D4"));
    band.Riser(c.At(0), c.At(7.75), 1.0);

    // The first hit: a single bar of full beat as the line bursts start.
    const Grid d = Over(8.402, 10.312, 4);
    band.Crash(d.At(0));
    FullBeat(d, 0);
    for (int i = 0; i < 8; ++i)
        band.Bass(d.At(i * 0.5), d.beat * 0.42, NoteNumber(i < 4 ? (i % 2 ? "A3" : "A2") : (i % 2 ? "G3" : "G2")));
    Melody(d, 0, 0.25, "A5 - E5 - A5 - C6 - B5 - G5 - D5 - B4 -", LeadI());
    band.Shimmer(d.At(0), d.beat * 2, ChordOf("A3 C4 E4"));
    band.Shimmer(d.At(2), d.beat * 2, ChordOf("G3 B3 D4"));
}

void Song::Welcome()
{
    // "WEL... WEL... WELCOME": a stuttered chord on three beats.
    const Grid e = Over(10.312, 11.737, 3);
    for (int i = 0; i < 3; ++i) {
        const double len = i < 2 ? 0.13 : 0.5;
        band.Stab(e.At(i), len, ChordOf("A3 C4 E4 A4"));
        band.Lead(e.At(i), len, NoteNumber(i < 2 ? "E5" : "A5"), 0.9, 0.0);
        band.Kick(e.At(i), 0.85);
        band.Bass(e.At(i), len, NoteNumber("A2"));
    }
    band.Crash(e.At(0), 0.6);
    band.Hat(e.At(2.5), 0.6, true);

    // "TO OUR DEMOOO": three pickup notes and a long wobbling one.
    const double t = 11.737, step = 0.24;
    band.Pad(t, 13.338 - t, ChordOf("F3 A3 C4"));
    band.Bass(t, 13.338 - t - 0.05, NoteNumber("F2"), 0.9);
    band.Kick(t, 0.7);
    const char* pickup[] = { "C5", "D5", "E5" };
    for (int i = 0; i < 3; ++i)
        band.Lead(t + i * step, step, NoteNumber(pickup[i]), 0.9, 0.0);
    band.Lead(t + 3 * step, 13.338 - (t + 3 * step) - 0.04, NoteNumber("G5"), 1.0, 0.38);

    // "MADE IN 2024": arpeggios come in over C.
    const Grid g = Over(13.338, 15.233, 4);
    band.Pad(g.At(0), g.beat * 4, ChordOf("C4 E4 G4"), 0.8);
    band.Bass(g.At(0), g.beat * 1.9, NoteNumber("C2"), 0.9);
    band.Bass(g.At(2), g.beat * 1.9, NoteNumber("C3"), 0.9);
    band.Kick(g.At(0), 0.7);
    ArpBar(g, 0, ChordOf("C5 E5 G5"), 0.8);
    Drums(g, 0, "..,...,...,...o.", [&](double tt, double v, char) { band.Hat(tt, v); });

    // "BY KRELLIX AND QuIlLfOx": G then E, hats and kicks rising into the countdown.
    const Grid h = Over(15.233, 17.598, 5);
    band.Pad(h.At(0), h.beat * 3, ChordOf("G3 B3 D4"), 0.8);
    band.Pad(h.At(3), h.beat * 2, ChordOf("E3 G#3 B3"), 0.9);
    band.Bass(h.At(0), h.beat * 2.9, NoteNumber("G2"), 0.9);
    band.Bass(h.At(3), h.beat * 1.9, NoteNumber("E2"), 0.9);
    Melody(h, 0, 0.25, "G4 B4 D5 G5 B5 G5 D5 B4 G4 B4 D5 G5 B5 G5 D5 B4 G4 B4 D5 G5",
        [&](double tt, double, int m) { band.Pluck(tt, m, 0.8, 0.4); });
    Melody(h, 3, 0.25, "E5 G#5 B5 E6 B5 G#5 E5 B4", [&](double tt, double, int m) { band.Pluck(tt, m, 0.9, -0.4); });
    for (int i = 0; i < 20; ++i)
        band.Hat(h.At(i * 0.25), 0.3 + 0.03 * i);
    for (int i = 0; i < 4; ++i)
        band.Kick(h.At(i), 0.9 + 0.03 * i);
    band.Stab(h.At(0), 0.3, ChordOf("G3 D4 G4"), 0.8);
    for (int i = 0; i < 4; ++i)
        band.Snare(h.At(4 + i * 0.25), 0.4 + 0.15 * i);
}

void Song::Countdown()
{
    // "THREE", "TWO", "ONE": rising hits, each held by the bass until the next.
    struct Hit {
        double t;
        const char* chord;
        const char* bass;
        const char* top;
        double until;
    };
    const Hit hits[] = { { 17.598, "E3 B3 E4", "E2", "B4", 18.568 }, { 18.568, "F3 C4 F4", "F2", "C5", 19.420 },
        { 19.420, "G3 D4 G4", "G2", "D5", 20.169 } };
    for (const Hit& h : hits) {
        band.Crash(h.t, 0.8);
        band.Kick(h.t);
        band.Snare(h.t, 0.7);
        band.Stab(h.t, 0.45, ChordOf(h.chord), 1.1);
        band.Lead(h.t, 0.4, NoteNumber(h.top), 0.9, 0.0);
        band.Bass(h.t, h.until - h.t - 0.04, NoteNumber(h.bass));
        // Clock ticks between the numbers.
        for (double tick = h.t + 0.24; tick < h.until - 0.1; tick += 0.24)
            band.Hat(tick, 0.5);
    }

    // "HONK HONK!"
    band.Honk(20.169, 0.26);
    band.Honk(20.569, 0.42);
    band.Bass(20.169, 0.95, NoteNumber("G2"), 0.5);

    // "MOTHERFLUCKER!": a crash, a shock chord and a dive, then eight beats of build into the drop.
    const Grid j = Over(21.153, 25.575, 9);
    band.Crash(j.At(0), 1.1);
    band.Kick(j.At(0));
    band.Snare(j.At(0));
    band.Stab(j.At(0), 0.5, ChordOf("Bb3 D4 F4 Bb4"), 1.2);
    band.Dive(j.At(0), 0.9, NoteNumber("Bb3"));
    for (int i = 1; i < 9; ++i)
        band.Kick(j.At(i), 0.7 + 0.03 * i);
    for (int i = 0; i < 8; ++i)
        band.Snare(j.At(1 + i * 0.5), 0.3 + 0.04 * i);
    for (int i = 0; i < 15; ++i)
        band.Snare(j.At(5 + i * 0.25), 0.55 + 0.03 * i);
    for (int i = 0; i < 15; ++i)
        band.Bass(j.At(1 + i * 0.5), j.beat * 0.42, NoteNumber(i % 2 ? "E3" : "E2"), 0.85);
    const Grid build { j.At(1), j.beat };
    ArpBar(build, 0, ChordOf("E4 G#4 B4 D5"), 0.6);
    ArpBar(build, 1, ChordOf("E4 G#4 B4 D5"), 0.8);
    band.Pad(j.At(1), j.beat * 7.75, ChordOf("E3 G#3 B3 D4"), 0.8);
    band.Riser(j.At(1), j.At(8.75), 1.1);
}

// The main theme over Am F C G.
constexpr std::string_view kTheme[4] = {
    "E5 - - A5 - - G5 - E5 - D5 - C5 - D5 -",
    "C5 - - F5 - - E5 - C5 - A4 - C5 - D5 -",
    "E5 - - G5 - - C6 - B5 - G5 - E5 - G5 -",
    "D5 - - B4 - - D5 - G5 - F5 - E5 - D5 -",
};
constexpr std::string_view kThemeHarmony[4] = {
    "C5 - - E5 - - E5 - C5 - B4 - A4 - B4 -",
    "A4 - - C5 - - C5 - A4 - F4 - A4 - B4 -",
    "C5 - - E5 - - G5 - G5 - E5 - C5 - E5 -",
    "B4 - - G4 - - B4 - D5 - D5 - C5 - B4 -",
};

void Song::Drop()
{
    const Grid k = Over(25.575, 33.126, 16);
    const Chord chords[] = { ChordOf("A3 C4 E4"), ChordOf("F3 A3 C4"), ChordOf("C4 E4 G4"), ChordOf("G3 B3 D4") };
    const int roots[] = { NoteNumber("A2"), NoteNumber("F2"), NoteNumber("C2"), NoteNumber("G2") };
    band.Crash(k.At(0), 1.1);
    for (int bar = 0; bar < 4; ++bar) {
        FullBeat(k, bar);
        OctaveBass(k, bar, roots[bar]);
        band.Shimmer(k.At(bar * 4), k.beat * 4, chords[bar]);
        Melody(k, bar * 4, 0.25, kTheme[bar], LeadI());
    }
}

void Song::Greetings()
{
    const Grid l = Over(33.126, 52.429, 40);
    const char* chord_names[] = { "A3 C4 E4", "F3 A3 C4", "C4 E4 G4", "G3 B3 D4", "A3 C4 E4", "F3 A3 C4", "C4 E4 G4",
        "G3 B3 D4", "D4 F4 A4", "E3 G#3 B3" };
    const char* roots[] = { "A2", "F2", "C2", "G2", "A2", "F2", "C2", "G2", "D2", "E2" };
    constexpr std::string_view kSecond[6] = {
        "A5 - - - G5 - E5 - - - C5 - D5 - E5 -",
        "F5 - - - E5 - C5 - - - A4 - C5 - F5 -",
        "G5 - - - E5 - G5 - C6 - - - B5 - G5 -",
        "B5 - - - A5 - G5 - D5 - - - G5 - B5 -",
        "A5 - - - - - F5 - D5 - F5 - A5 - D6 -",
        "B5 - - - - - - - G#5 - - - E5 - - -",
    };
    band.Crash(l.At(0));
    band.Crash(l.At(16), 0.8);
    for (int bar = 0; bar < 10; ++bar) {
        if (bar < 9)
            FullBeat(l, bar);
        OctaveBass(l, bar, NoteNumber(roots[bar]));
        band.Shimmer(l.At(bar * 4), l.beat * 4, ChordOf(chord_names[bar]));
        if (bar < 4) {
            Melody(l, bar * 4, 0.25, kTheme[bar], LeadI());
            Melody(l, bar * 4, 0.25, kThemeHarmony[bar], HarmI());
        } else {
            Melody(l, bar * 4, 0.25, kSecond[bar - 4], LeadI());
            ArpBar(l, bar, ChordOf(chord_names[bar]), 0.5);
        }
    }
    // Last bar: kick and snare break down into a tom fill that hands over to the calm part.
    Drums(l, 36, "x.......x.......", [&](double t, double v, char) { band.Kick(t, v); });
    Drums(l, 36, "....x.....o.o.oo", [&](double t, double v, char) { band.Snare(t, v); });
    const char* fill[] = { "A3", "F3", "D3", "A2" };
    for (int i = 0; i < 4; ++i)
        band.Tom(l.At(38 + i * 0.5), NoteNumber(fill[i]), 0.8);
}

void Song::Calm()
{
    const Grid m = Over(52.429, 67.839, 32);
    const char* chord_names[]
        = { "F4 A4 C5", "G4 B4 D5", "E4 G4 B4", "A4 C5 E5", "F4 A4 C5", "G4 B4 D5", "A4 C5 E5", "A4 C5 E5" };
    const char* roots[] = { "F2", "G2", "E2", "A2", "F2", "G2", "A2", "A2" };
    band.Crash(m.At(0), 0.6);
    band.Kick(m.At(0), 0.8);
    for (int bar = 0; bar < 8; ++bar) {
        ArpBar(m, bar, ChordOf(chord_names[bar]), 0.75);
        band.Bass(m.At(bar * 4), m.beat * 1.9, NoteNumber(roots[bar]), 0.8);
        band.Bass(m.At(bar * 4 + 2), m.beat * 1.9, NoteNumber(roots[bar]) + 12, 0.6);
        if (bar >= 1)
            Drums(m, bar * 4, ",.,.,.,.,.,.,.,.", [&](double t, double v, char) { band.Hat(t, v); });
        if (bar >= 2) {
            Drums(m, bar * 4, "x.........o.....", [&](double t, double v, char) { band.Kick(t, v * 0.6); });
            Drums(m, bar * 4, "............,...", [&](double t, double v, char) { band.Snare(t, v * 0.7); });
        }
    }
    for (int bar = 4; bar < 8; ++bar)
        band.Pad(m.At(bar * 4), m.beat * 4, ChordOf(chord_names[bar]), 0.7);
    constexpr std::string_view kLine[4] = {
        "A4 - - - - - - - C5 - - - - - - -",
        "B4 - - - - - - - D5 - - - - - - -",
        "E5 - - - - - - - C5 - - - - - - -",
        "A4 - - - - - - - - - - - - - - -",
    };
    for (int bar = 4; bar < 8; ++bar)
        Melody(m, bar * 4, 0.25, kLine[bar - 4], LeadI(0.7));
}

void Song::Credits()
{
    const Grid n = Over(67.839, 81.2, 28);
    const char* chord_names[] = { "D4 F4 A4", "A3 C4 E4", "F3 A3 C4", "C4 E4 G4", "D4 F4 A4", "E4 G4 B4", "E3 G#3 B3" };
    const char* roots[] = { "D2", "A2", "F2", "C2", "D2", "E2", "E2" };
    constexpr std::string_view kLine[7] = {
        "F5 - - - E5 - D5 - - - A4 - - - D5 -",
        "E5 - - - - - C5 - - - A4 - - - - -",
        "F5 - - - E5 - C5 - - - A4 - C5 - F5 -",
        "G5 - - - - - E5 - - - C5 - - - - -",
        "A5 - - - G5 - F5 - - - D5 - F5 - A5 -",
        "G5 - - - - - E5 - - - B4 - - - - -",
        "G#5 - - - - - - - B5 - - - D6 - B5 -",
    };
    band.Crash(n.At(0), 0.7);
    for (int bar = 0; bar < 7; ++bar) {
        Drums(n, bar * 4, "x.......x.......", [&](double t, double v, char) { band.Kick(t, v * 0.8); });
        Drums(n, bar * 4, bar < 6 ? "....o.......o..." : "....o...o.o.oooo",
            [&](double t, double v, char) { band.Snare(t, v * 0.8); });
        Drums(n, bar * 4, ",.o.,.o.,.o.,.o.", [&](double t, double v, char) { band.Hat(t, v * 0.8); });
        for (int i = 0; i < 8; ++i)
            band.Bass(n.At(bar * 4 + i * 0.5), n.beat * 0.42, NoteNumber(roots[bar]), 0.75);
        ArpBar(n, bar, ChordOf(chord_names[bar]), 0.45);
        Melody(n, bar * 4, 0.25, kLine[bar], LeadI(0.9));
    }
    band.Pad(n.At(0), n.beat * 24, ChordOf("A3 E4"), 0.5);
}

void Song::Thanks()
{
    const Grid o = Over(81.2, 93.275, 24);
    const char* chord_names[] = { "A3 C4 E4", "F3 A3 C4", "C4 E4 G4", "G3 B3 D4", "F3 A3 C4", "E3 G#3 B3" };
    const char* roots[] = { "A2", "F2", "C2", "G2", "F2", "E2" };
    constexpr std::string_view kTail[2]
        = { "C6 - - - A5 - F5 - - - A5 - C6 - A5 -", "B5 - - - G#5 - E5 - - - G#5 - B5 - D6 -" };
    band.Crash(o.At(0));
    for (int bar = 0; bar < 6; ++bar) {
        if (bar < 5)
            FullBeat(o, bar);
        OctaveBass(o, bar, NoteNumber(roots[bar]));
        band.Shimmer(o.At(bar * 4), o.beat * 4, ChordOf(chord_names[bar]));
        Melody(o, bar * 4, 0.25, bar < 4 ? kTheme[bar] : kTail[bar - 4], LeadI());
        if (bar < 4)
            Melody(o, bar * 4, 0.25, kThemeHarmony[bar], HarmI(0.8));
    }
    Drums(o, 20, "x...x...x...x.x.", [&](double t, double v, char) { band.Kick(t, v); });
    Drums(o, 20, "....x...x.o.oooo", [&](double t, double v, char) { band.Snare(t, v); });
}

void Song::Ending()
{
    // Resolve to A major after the last call and let everything ring away.
    const double t = 93.275;
    band.Crash(t, 1.1);
    band.Kick(t);
    band.Bass(t, 3.0, NoteNumber("A2"));
    band.Pad(t, 4.5, ChordOf("A3 C#4 E4 A4"), 1.3, 2.0);
    band.Lead(t, 2.8, NoteNumber("C#6"), 0.9, 0.25);
    band.Harmony(t, 2.8, NoteNumber("A5"), 1.0);
    const Grid p { t, 0.5031 };
    const Chord ring = ChordOf("A4 C#5 E5 A5");
    for (int i = 0; i < 40; ++i) {
        const double vel = std::exp(-i / 13.0);
        band.Pluck(p.At(0.5 + i * 0.25), ring[static_cast<std::size_t>(i % 4)] + (i % 8 >= 4 ? 12 : 0), vel,
            i % 2 ? 0.45 : -0.45);
    }
}

} // namespace

std::vector<std::int16_t> RenderSong()
{
    Song song;
    song.Intro();
    song.Welcome();
    song.Countdown();
    song.Drop();
    song.Greetings();
    song.Calm();
    song.Credits();
    song.Thanks();
    song.Ending();
    return song.synth.Render(0.362, 0.38, 0.45);
}

} // namespace sfd::assetgen
