// The soundtrack. Each section is stretched to start exactly on a cue of the show,
// so the tempo drifts a little (106-127 BPM) from section to section while every hit lands.
#include "song.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "synth.h"

namespace sfd::assetgen {
namespace {

struct Grid {
    double t0, beat;
    double at(double b) const { return t0 + b * beat; }
};

Grid over(double start, double end, double beats) { return {start, (end - start) / beats}; }

using Chord = std::vector<int>;

Chord chord(std::string_view names) {
    Chord c;
    std::size_t pos = 0;
    while (pos < names.size()) {
        const auto end = names.find(' ', pos);
        const auto tok = names.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!tok.empty()) c.push_back(noteNumber(tok));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return c;
}

class Band {
public:
    explicit Band(Synth& s) : s_(s) {}

    // --- pitched instruments ---------------------------------------------------
    void lead(double t, double d, int m, double vel = 1, double vib = 0.18) {
        Voice v;
        v.start = t, v.gate = d * 0.92, v.freq = noteHz(m), v.duty = 0.25, v.gain = 0.12 * vel, v.pan = -0.12;
        v.env = {0.003, 0.2, 0.6, 0.07};
        v.vibDepth = vib, v.vibRate = 5.8, v.vibDelay = 0.16, v.echo = 0.35, v.lowpass = 7000;
        s_.add(v);
        // A quieter thin-duty twin, a hair sharp, thickens the lead without hiding the chip tone.
        v.duty = 0.125, v.freq = noteHz(m + 0.08), v.gain = 0.045 * vel, v.pan = 0.3, v.echo = 0.15;
        s_.add(v);
    }

    void harmony(double t, double d, int m, double vel = 1) {
        Voice v;
        v.start = t, v.gate = d * 0.9, v.freq = noteHz(m), v.duty = 0.125, v.gain = 0.055 * vel, v.pan = 0.4;
        v.env = {0.003, 0.2, 0.5, 0.08};
        v.vibDepth = 0.1, v.echo = 0.2, v.lowpass = 6000;
        s_.add(v);
    }

    void bass(double t, double d, int m, double vel = 1) {
        Voice v;
        v.start = t, v.gate = d, v.wave = Wave::Triangle, v.freq = noteHz(m), v.gain = 0.34 * vel;
        v.env = {0.002, 0.25, 0.8, 0.03};
        s_.add(v);
        v.wave = Wave::Pulse, v.duty = 0.25, v.gain = 0.055 * vel, v.lowpass = 1400;
        s_.add(v);
    }

    void stab(double t, double d, const Chord& c, double vel = 1) {
        double pan = -0.3;
        for (int m : c) {
            Voice v;
            v.start = t, v.gate = d, v.freq = noteHz(m), v.duty = 0.5, v.gain = 0.07 * vel, v.pan = pan;
            v.env = {0.002, 0.18, 0.25, 0.12};
            v.echo = 0.4, v.lowpass = 5000;
            s_.add(v);
            pan += 0.6 / static_cast<double>(c.size());
        }
    }

    void pad(double t, double d, const Chord& c, double vel = 1, double release = 0.5) {
        double pan = -0.4;
        for (int m : c) {
            Voice v;
            v.start = t, v.gate = d, v.freq = noteHz(m), v.duty = 0.5, v.gain = 0.035 * vel, v.pan = pan;
            v.env = {0.22, 0.6, 0.75, release};
            v.vibDepth = 0.07, v.vibRate = 4.3, v.vibDelay = 0.3, v.echo = 0.3, v.lowpass = 1800;
            s_.add(v);
            pan += 0.8 / static_cast<double>(c.size());
        }
    }

    // A fast chip arpeggio through the chord: one voice that hops between notes.
    void shimmer(double t, double d, const Chord& c, double vel = 1) {
        Voice v;
        v.start = t, v.gate = d, v.freq = noteHz(c[0] + 12), v.duty = 0.125, v.gain = 0.032 * vel, v.pan = 0.45;
        v.env = {0.002, 0.3, 0.7, 0.05};
        v.arpCount = 0;
        for (int m : c)
            if (v.arpCount < 4) v.arp[static_cast<std::size_t>(v.arpCount++)] = m - c[0];
        v.arpStep = 1.0 / 32, v.lowpass = 6000;
        s_.add(v);
    }

    void pluck(double t, int m, double vel, double pan) {
        Voice v;
        v.start = t, v.gate = 0.09, v.freq = noteHz(m), v.duty = 0.25, v.gain = 0.07 * vel, v.pan = pan;
        v.env = {0.002, 0.07, 0.2, 0.05};
        v.echo = 0.5, v.lowpass = 6500;
        s_.add(v);
    }

    // --- drum kit ---------------------------------------------------------------
    void kick(double t, double vel = 1) {
        Voice v;
        v.start = t, v.gate = 0.35, v.wave = Wave::Sine, v.freq = 47, v.gain = 0.7 * vel;
        v.env = {0.0008, 0.15, 0, 0.02};
        v.slide = 3.8, v.slideTime = 0.028;
        s_.add(v);
        Voice click;
        click.start = t, click.gate = 0.006, click.wave = Wave::Noise, click.freq = 30000, click.gain = 0.18 * vel;
        click.env = {0.0005, 0.003, 0, 0.002};
        click.highpass = 1200;
        s_.add(click);
    }

    void snare(double t, double vel = 1) {
        Voice n;
        n.start = t, n.gate = 0.3, n.wave = Wave::Noise, n.freq = 22000, n.gain = 0.34 * vel, n.pan = 0.05;
        n.env = {0.001, 0.085, 0, 0.03};
        n.highpass = 350, n.lowpass = 9000;
        s_.add(n);
        Voice body;
        body.start = t, body.gate = 0.12, body.wave = Wave::Triangle, body.freq = 185, body.gain = 0.26 * vel;
        body.env = {0.001, 0.05, 0, 0.02};
        body.slide = 1.6, body.slideTime = 0.02;
        s_.add(body);
    }

    void hat(double t, double vel = 1, bool open = false) {
        Voice v;
        v.start = t, v.gate = open ? 0.35 : 0.06, v.wave = Wave::Noise, v.freq = 44100, v.gain = 0.13 * vel;
        v.pan = 0.3;
        v.env = {0.001, open ? 0.11 : 0.022, 0, 0.02};
        v.highpass = 7000;
        s_.add(v);
    }

    void crash(double t, double vel = 1) {
        Voice v;
        v.start = t, v.gate = 2.0, v.wave = Wave::Noise, v.freq = 40000, v.gain = 0.12 * vel, v.pan = -0.2;
        v.env = {0.001, 0.5, 0, 0.2};
        v.highpass = 2500;
        s_.add(v);
        v.metallic = true, v.freq = 13000, v.gain = 0.05 * vel, v.env.decay = 0.35, v.pan = 0.2, v.highpass = 3000;
        s_.add(v);
    }

    void tom(double t, int m, double vel = 1) {
        Voice v;
        v.start = t, v.gate = 0.3, v.wave = Wave::Sine, v.freq = noteHz(m), v.gain = 0.45 * vel;
        v.env = {0.001, 0.12, 0, 0.05};
        v.slide = 1.8, v.slideTime = 0.04;
        s_.add(v);
    }

    // --- effects ----------------------------------------------------------------
    // Two pulse waves a major third apart, sagging in pitch: a cartoon car horn.
    void honk(double t, double d) {
        for (auto [m, pan, gain] : {std::tuple{67.0, -0.2, 0.12}, std::tuple{71.0, 0.2, 0.11}, std::tuple{55.0, 0.0, 0.06}}) {
            Voice v;
            v.start = t, v.gate = d, v.freq = noteHz(m), v.duty = 0.3, v.gain = gain, v.pan = pan;
            v.env = {0.008, 0.12, 0.85, 0.05};
            v.slide = 0.93, v.slideTime = 0.03, v.bend = -0.8;
            v.vibDepth = 0.12, v.vibRate = 9, v.vibDelay = 0.03, v.lowpass = 3200, v.echo = 0.25;
            s_.add(v);
        }
    }

    void riser(double t0, double t1, double vel = 1) {
        Voice v;
        v.start = t0, v.gate = t1 - t0, v.wave = Wave::Noise, v.freq = 6000, v.gain = 0.045 * vel, v.pan = -0.1;
        v.env = {t1 - t0, 1, 1, 0.01};
        v.bend = 30, v.highpass = 600;
        s_.add(v);
    }

    void dive(double t, double d, int m) {
        Voice v;
        v.start = t, v.gate = d, v.freq = noteHz(m), v.duty = 0.5, v.gain = 0.13;
        v.env = {0.002, 0.4, 0.5, 0.1};
        v.bend = -24, v.lowpass = 2500, v.echo = 0.3;
        s_.add(v);
    }

private:
    Synth& s_;
};

using Instrument = std::function<void(double t, double d, int m)>;

// One token per step: a note name starts a note, "-" holds it, "." is silence.
void melody(const Grid& g, double beat0, double step, std::string_view pattern, const Instrument& play) {
    std::vector<std::string_view> toks;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const auto end = pattern.find(' ', pos);
        const auto tok = pattern.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!tok.empty()) toks.push_back(tok);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (toks[i] == "-" || toks[i] == ".") continue;
        std::size_t len = 1;
        while (i + len < toks.size() && toks[i + len] == "-") ++len;
        const double b = beat0 + static_cast<double>(i) * step;
        play(g.at(b), g.at(b + static_cast<double>(len) * step) - g.at(b), noteNumber(toks[i]));
    }
}

// One character per sixteenth: 'x' full, 'o' medium, ',' soft, 'O' open (hats).
void drums(const Grid& g, double beat0, std::string_view pattern, const std::function<void(double t, double vel, char c)>& hit) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const double vel = c == 'x' || c == 'O' ? 1.0 : c == 'o' ? 0.65 : c == ',' ? 0.38 : 0.0;
        if (vel > 0) hit(g.at(beat0 + static_cast<double>(i) * 0.25), vel, c);
    }
}

struct Song {
    Synth synth{kSongSeconds};
    Band band{synth};

    Instrument leadI(double vel = 1) {
        return [this, vel](double t, double d, int m) { band.lead(t, d, m, vel); };
    }
    Instrument harmI(double vel = 1) {
        return [this, vel](double t, double d, int m) { band.harmony(t, d, m, vel); };
    }

    // Four on the floor, backbeat snare, sixteenth hats with open off-beats.
    void fullBeat(const Grid& g, int bar, double vel = 1) {
        const double b0 = bar * 4.0;
        drums(g, b0, "x...x...x...x...", [&](double t, double v, char) { band.kick(t, v * vel); });
        drums(g, b0, "....x.......x...", [&](double t, double v, char) { band.snare(t, v * vel); });
        drums(g, b0, ",,O,,,O,,,O,,,O,", [&](double t, double v, char c) { band.hat(t, v * vel, c == 'O'); });
    }

    void octaveBass(const Grid& g, int bar, int root, double vel = 1) {
        for (int i = 0; i < 8; ++i) {
            const double b = bar * 4.0 + i * 0.5;
            band.bass(g.at(b), g.beat * 0.42, root + (i % 2 ? 12 : 0), vel);
        }
    }

    void arpBar(const Grid& g, int bar, const Chord& c, double vel = 1) {
        // Up and back down through two octaves of the chord, ping-ponged across the stereo field.
        const std::vector<int> shape = {0, 1, 2, 3, 4, 3, 2, 1};
        for (int i = 0; i < 16; ++i) {
            const int k = shape[static_cast<std::size_t>(i % 8)];
            const int m = c[static_cast<std::size_t>(k) % c.size()] + 12 * (k / static_cast<int>(c.size()));
            band.pluck(g.at(bar * 4.0 + i * 0.25), m, vel * (i % 4 == 0 ? 1.0 : 0.75), i % 2 ? 0.45 : -0.45);
        }
    }

    void intro();
    void welcome();
    void countdown();
    void drop();
    void greetings();
    void calm();
    void credits();
    void thanks();
    void ending();
};

void Song::intro() {
    // "THIS IS THE": three rising tom-and-stab words over a swelling drone.
    const Grid a = over(0.0, 1.700, 3);
    const Chord words[] = {chord("A3 E4"), chord("C4 G4"), chord("E4 B4")};
    const int toms[] = {noteNumber("A2"), noteNumber("C3"), noteNumber("E3")};
    for (int i = 0; i < 3; ++i) {
        band.stab(a.at(i), a.beat * 0.5, words[i], 0.9);
        band.tom(a.at(i), toms[i], 0.8);
    }
    band.kick(a.at(0), 0.8);
    band.pad(0.0, 1.7, chord("A2 E3"), 1.2);
    band.riser(0.0, 1.69, 0.5);

    // "UBER SKULLFIZZ": the first chord and a proud motif.
    const Grid b = over(1.700, 3.922, 4);
    band.crash(b.at(0), 0.8);
    band.kick(b.at(0));
    band.stab(b.at(0), 0.4, chord("A3 C4 E4 A4"));
    for (int i = 0; i < 8; ++i) band.bass(b.at(i * 0.5), b.beat * 0.42, noteNumber(i % 2 ? "A3" : "A2"), 0.8);
    drums(b, 0, "x.......x.......", [&](double t, double v, char) { band.kick(t, v * 0.8); });
    drums(b, 0, "....o.......o...", [&](double t, double v, char) { band.snare(t, v * 0.8); });
    drums(b, 0, "..,...,...,...,.", [&](double t, double v, char) { band.hat(t, v); });
    melody(b, 0, 0.25, "A4 - C5 - E5 - - - A5 - - - G5 - E5 -", leadI(0.9));
    band.shimmer(b.at(0), b.beat * 4, chord("A3 C4 E4"));

    // "EXPERIENCE": a two-bar build that tightens from eighths to sixteenths.
    const Grid c = over(3.922, 8.402, 8);
    band.crash(c.at(0));
    band.stab(c.at(0), 0.5, chord("F3 A3 C4 F4"));
    for (int i = 0; i < 16; ++i) band.bass(c.at(i * 0.5), c.beat * 0.42, noteNumber(i < 8 ? (i % 2 ? "F3" : "F2") : (i % 2 ? "G3" : "G2")), 0.85);
    for (int i = 0; i < 8; ++i) band.kick(c.at(i), 0.75 + 0.03 * i);
    for (int i = 0; i < 8; ++i) band.snare(c.at(0.5 + i * 0.5), 0.25 + 0.04 * i);
    for (int i = 0; i < 15; ++i) band.snare(c.at(4.0 + i * 0.25), 0.45 + 0.04 * i);
    arpBar(c, 0, chord("F4 A4 C5"), 0.7);
    arpBar(c, 1, chord("G4 B4 D5"), 0.9);
    band.pad(c.at(0), c.beat * 4, chord("F3 A3 C4"));
    band.pad(c.at(4), c.beat * 3.75, chord("G3 B3 D4"));
    band.riser(c.at(0), c.at(7.75), 1.0);

    // The first hit: a single bar of full beat as the line bursts start.
    const Grid d = over(8.402, 10.312, 4);
    band.crash(d.at(0));
    fullBeat(d, 0);
    for (int i = 0; i < 8; ++i) band.bass(d.at(i * 0.5), d.beat * 0.42, noteNumber(i < 4 ? (i % 2 ? "A3" : "A2") : (i % 2 ? "G3" : "G2")));
    melody(d, 0, 0.25, "A5 - E5 - A5 - C6 - B5 - G5 - D5 - B4 -", leadI());
    band.shimmer(d.at(0), d.beat * 2, chord("A3 C4 E4"));
    band.shimmer(d.at(2), d.beat * 2, chord("G3 B3 D4"));
}

void Song::welcome() {
    // "WEL... WEL... WELCOME": a stuttered chord on three beats.
    const Grid e = over(10.312, 11.737, 3);
    for (int i = 0; i < 3; ++i) {
        const double len = i < 2 ? 0.13 : 0.5;
        band.stab(e.at(i), len, chord("A3 C4 E4 A4"));
        band.lead(e.at(i), len, noteNumber(i < 2 ? "E5" : "A5"), 0.9, 0.0);
        band.kick(e.at(i), 0.85);
        band.bass(e.at(i), len, noteNumber("A2"));
    }
    band.crash(e.at(0), 0.6);
    band.hat(e.at(2.5), 0.6, true);

    // "TO OUR DEMOOO": three pickup notes and a long wobbling one.
    const double t = 11.737, step = 0.24;
    band.pad(t, 13.338 - t, chord("F3 A3 C4"));
    band.bass(t, 13.338 - t - 0.05, noteNumber("F2"), 0.9);
    band.kick(t, 0.7);
    const char* pickup[] = {"C5", "D5", "E5"};
    for (int i = 0; i < 3; ++i) band.lead(t + i * step, step, noteNumber(pickup[i]), 0.9, 0.0);
    band.lead(t + 3 * step, 13.338 - (t + 3 * step) - 0.04, noteNumber("G5"), 1.0, 0.38);

    // "MADE IN 2024": arpeggios come in over C.
    const Grid g = over(13.338, 15.233, 4);
    band.pad(g.at(0), g.beat * 4, chord("C4 E4 G4"), 0.8);
    band.bass(g.at(0), g.beat * 1.9, noteNumber("C2"), 0.9);
    band.bass(g.at(2), g.beat * 1.9, noteNumber("C3"), 0.9);
    band.kick(g.at(0), 0.7);
    arpBar(g, 0, chord("C5 E5 G5"), 0.8);
    drums(g, 0, "..,...,...,...o.", [&](double tt, double v, char) { band.hat(tt, v); });

    // "BY KRELLIX AND QuIlLfOx": G then E, hats and kicks rising into the countdown.
    const Grid h = over(15.233, 17.598, 5);
    band.pad(h.at(0), h.beat * 3, chord("G3 B3 D4"), 0.8);
    band.pad(h.at(3), h.beat * 2, chord("E3 G#3 B3"), 0.9);
    band.bass(h.at(0), h.beat * 2.9, noteNumber("G2"), 0.9);
    band.bass(h.at(3), h.beat * 1.9, noteNumber("E2"), 0.9);
    melody(h, 0, 0.25, "G4 B4 D5 G5 B5 G5 D5 B4 G4 B4 D5 G5 B5 G5 D5 B4 G4 B4 D5 G5", [&](double tt, double, int m) {
        band.pluck(tt, m, 0.8, 0.4);
    });
    melody(h, 3, 0.25, "E5 G#5 B5 E6 B5 G#5 E5 B4", [&](double tt, double, int m) { band.pluck(tt, m, 0.9, -0.4); });
    for (int i = 0; i < 20; ++i) band.hat(h.at(i * 0.25), 0.3 + 0.03 * i);
    for (int i = 0; i < 4; ++i) band.kick(h.at(i), 0.9 + 0.03 * i);
    band.stab(h.at(0), 0.3, chord("G3 D4 G4"), 0.8);
    for (int i = 0; i < 4; ++i) band.snare(h.at(4 + i * 0.25), 0.4 + 0.15 * i);
}

void Song::countdown() {
    // "THREE", "TWO", "ONE": rising hits, each held by the bass until the next.
    struct Hit {
        double t;
        const char* chord;
        const char* bass;
        const char* top;
        double until;
    };
    const Hit hits[] = {{17.598, "E3 B3 E4", "E2", "B4", 18.568},
                        {18.568, "F3 C4 F4", "F2", "C5", 19.420},
                        {19.420, "G3 D4 G4", "G2", "D5", 20.169}};
    for (const Hit& h : hits) {
        band.crash(h.t, 0.8);
        band.kick(h.t);
        band.snare(h.t, 0.7);
        band.stab(h.t, 0.45, chord(h.chord), 1.1);
        band.lead(h.t, 0.4, noteNumber(h.top), 0.9, 0.0);
        band.bass(h.t, h.until - h.t - 0.04, noteNumber(h.bass));
        // Clock ticks between the numbers.
        for (double tick = h.t + 0.24; tick < h.until - 0.1; tick += 0.24) band.hat(tick, 0.5);
    }

    // "HONK HONK!"
    band.honk(20.169, 0.26);
    band.honk(20.569, 0.42);
    band.bass(20.169, 0.95, noteNumber("G2"), 0.5);

    // "MOTHERFLUCKER!": a crash, a shock chord and a dive, then eight beats of build into the drop.
    const Grid j = over(21.153, 25.575, 9);
    band.crash(j.at(0), 1.1);
    band.kick(j.at(0));
    band.snare(j.at(0));
    band.stab(j.at(0), 0.5, chord("Bb3 D4 F4 Bb4"), 1.2);
    band.dive(j.at(0), 0.9, noteNumber("Bb3"));
    for (int i = 1; i < 9; ++i) band.kick(j.at(i), 0.7 + 0.03 * i);
    for (int i = 0; i < 8; ++i) band.snare(j.at(1 + i * 0.5), 0.3 + 0.04 * i);
    for (int i = 0; i < 15; ++i) band.snare(j.at(5 + i * 0.25), 0.55 + 0.03 * i);
    for (int i = 0; i < 15; ++i) band.bass(j.at(1 + i * 0.5), j.beat * 0.42, noteNumber(i % 2 ? "E3" : "E2"), 0.85);
    const Grid build{j.at(1), j.beat};
    arpBar(build, 0, chord("E4 G#4 B4 D5"), 0.6);
    arpBar(build, 1, chord("E4 G#4 B4 D5"), 0.8);
    band.pad(j.at(1), j.beat * 7.75, chord("E3 G#3 B3 D4"), 0.8);
    band.riser(j.at(1), j.at(8.75), 1.1);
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

void Song::drop() {
    const Grid k = over(25.575, 33.126, 16);
    const Chord chords[] = {chord("A3 C4 E4"), chord("F3 A3 C4"), chord("C4 E4 G4"), chord("G3 B3 D4")};
    const int roots[] = {noteNumber("A2"), noteNumber("F2"), noteNumber("C2"), noteNumber("G2")};
    band.crash(k.at(0), 1.1);
    for (int bar = 0; bar < 4; ++bar) {
        fullBeat(k, bar);
        octaveBass(k, bar, roots[bar]);
        band.shimmer(k.at(bar * 4), k.beat * 4, chords[bar]);
        melody(k, bar * 4, 0.25, kTheme[bar], leadI());
    }
}

void Song::greetings() {
    const Grid l = over(33.126, 52.429, 40);
    const char* chordNames[] = {"A3 C4 E4", "F3 A3 C4", "C4 E4 G4", "G3 B3 D4", "A3 C4 E4",
                                "F3 A3 C4", "C4 E4 G4", "G3 B3 D4", "D4 F4 A4", "E3 G#3 B3"};
    const char* roots[] = {"A2", "F2", "C2", "G2", "A2", "F2", "C2", "G2", "D2", "E2"};
    constexpr std::string_view second[6] = {
        "A5 - - - G5 - E5 - - - C5 - D5 - E5 -", "F5 - - - E5 - C5 - - - A4 - C5 - F5 -",
        "G5 - - - E5 - G5 - C6 - - - B5 - G5 -", "B5 - - - A5 - G5 - D5 - - - G5 - B5 -",
        "A5 - - - - - F5 - D5 - F5 - A5 - D6 -", "B5 - - - - - - - G#5 - - - E5 - - -",
    };
    band.crash(l.at(0));
    band.crash(l.at(16), 0.8);
    for (int bar = 0; bar < 10; ++bar) {
        if (bar < 9) fullBeat(l, bar);
        octaveBass(l, bar, noteNumber(roots[bar]));
        band.shimmer(l.at(bar * 4), l.beat * 4, chord(chordNames[bar]));
        if (bar < 4) {
            melody(l, bar * 4, 0.25, kTheme[bar], leadI());
            melody(l, bar * 4, 0.25, kThemeHarmony[bar], harmI());
        } else {
            melody(l, bar * 4, 0.25, second[bar - 4], leadI());
            arpBar(l, bar, chord(chordNames[bar]), 0.5);
        }
    }
    // Last bar: kick and snare break down into a tom fill that hands over to the calm part.
    drums(l, 36, "x.......x.......", [&](double t, double v, char) { band.kick(t, v); });
    drums(l, 36, "....x.....o.o.oo", [&](double t, double v, char) { band.snare(t, v); });
    const char* fill[] = {"A3", "F3", "D3", "A2"};
    for (int i = 0; i < 4; ++i) band.tom(l.at(38 + i * 0.5), noteNumber(fill[i]), 0.8);
}

void Song::calm() {
    const Grid m = over(52.429, 67.839, 32);
    const char* chordNames[] = {"F4 A4 C5", "G4 B4 D5", "E4 G4 B4", "A4 C5 E5", "F4 A4 C5", "G4 B4 D5", "A4 C5 E5", "A4 C5 E5"};
    const char* roots[] = {"F2", "G2", "E2", "A2", "F2", "G2", "A2", "A2"};
    band.crash(m.at(0), 0.6);
    band.kick(m.at(0), 0.8);
    for (int bar = 0; bar < 8; ++bar) {
        arpBar(m, bar, chord(chordNames[bar]), 0.75);
        band.bass(m.at(bar * 4), m.beat * 1.9, noteNumber(roots[bar]), 0.8);
        band.bass(m.at(bar * 4 + 2), m.beat * 1.9, noteNumber(roots[bar]) + 12, 0.6);
        if (bar >= 1) drums(m, bar * 4, ",.,.,.,.,.,.,.,.", [&](double t, double v, char) { band.hat(t, v); });
        if (bar >= 2) {
            drums(m, bar * 4, "x.........o.....", [&](double t, double v, char) { band.kick(t, v * 0.6); });
            drums(m, bar * 4, "............,...", [&](double t, double v, char) { band.snare(t, v * 0.7); });
        }
    }
    for (int bar = 4; bar < 8; ++bar) band.pad(m.at(bar * 4), m.beat * 4, chord(chordNames[bar]), 0.7);
    constexpr std::string_view line[4] = {
        "A4 - - - - - - - C5 - - - - - - -", "B4 - - - - - - - D5 - - - - - - -",
        "E5 - - - - - - - C5 - - - - - - -", "A4 - - - - - - - - - - - - - - -",
    };
    for (int bar = 4; bar < 8; ++bar) melody(m, bar * 4, 0.25, line[bar - 4], leadI(0.7));
}

void Song::credits() {
    const Grid n = over(67.839, 81.2, 28);
    const char* chordNames[] = {"D4 F4 A4", "A3 C4 E4", "F3 A3 C4", "C4 E4 G4", "D4 F4 A4", "E4 G4 B4", "E3 G#3 B3"};
    const char* roots[] = {"D2", "A2", "F2", "C2", "D2", "E2", "E2"};
    constexpr std::string_view line[7] = {
        "F5 - - - E5 - D5 - - - A4 - - - D5 -", "E5 - - - - - C5 - - - A4 - - - - -",
        "F5 - - - E5 - C5 - - - A4 - C5 - F5 -", "G5 - - - - - E5 - - - C5 - - - - -",
        "A5 - - - G5 - F5 - - - D5 - F5 - A5 -", "G5 - - - - - E5 - - - B4 - - - - -",
        "G#5 - - - - - - - B5 - - - D6 - B5 -",
    };
    band.crash(n.at(0), 0.7);
    for (int bar = 0; bar < 7; ++bar) {
        drums(n, bar * 4, "x.......x.......", [&](double t, double v, char) { band.kick(t, v * 0.8); });
        drums(n, bar * 4, bar < 6 ? "....o.......o..." : "....o...o.o.oooo", [&](double t, double v, char) { band.snare(t, v * 0.8); });
        drums(n, bar * 4, ",.o.,.o.,.o.,.o.", [&](double t, double v, char) { band.hat(t, v * 0.8); });
        for (int i = 0; i < 8; ++i) band.bass(n.at(bar * 4 + i * 0.5), n.beat * 0.42, noteNumber(roots[bar]), 0.75);
        arpBar(n, bar, chord(chordNames[bar]), 0.45);
        melody(n, bar * 4, 0.25, line[bar], leadI(0.9));
    }
    band.pad(n.at(0), n.beat * 24, chord("A3 E4"), 0.5);
}

void Song::thanks() {
    const Grid o = over(81.2, 93.275, 24);
    const char* chordNames[] = {"A3 C4 E4", "F3 A3 C4", "C4 E4 G4", "G3 B3 D4", "F3 A3 C4", "E3 G#3 B3"};
    const char* roots[] = {"A2", "F2", "C2", "G2", "F2", "E2"};
    constexpr std::string_view tail[2] = {"C6 - - - A5 - F5 - - - A5 - C6 - A5 -", "B5 - - - G#5 - E5 - - - G#5 - B5 - D6 -"};
    band.crash(o.at(0));
    for (int bar = 0; bar < 6; ++bar) {
        if (bar < 5) fullBeat(o, bar);
        octaveBass(o, bar, noteNumber(roots[bar]));
        band.shimmer(o.at(bar * 4), o.beat * 4, chord(chordNames[bar]));
        melody(o, bar * 4, 0.25, bar < 4 ? kTheme[bar] : tail[bar - 4], leadI());
        if (bar < 4) melody(o, bar * 4, 0.25, kThemeHarmony[bar], harmI(0.8));
    }
    drums(o, 20, "x...x...x...x.x.", [&](double t, double v, char) { band.kick(t, v); });
    drums(o, 20, "....x...x.o.oooo", [&](double t, double v, char) { band.snare(t, v); });
}

void Song::ending() {
    // Resolve to A major after the last call and let everything ring away.
    const double t = 93.275;
    band.crash(t, 1.1);
    band.kick(t);
    band.bass(t, 3.0, noteNumber("A2"));
    band.pad(t, 4.5, chord("A3 C#4 E4 A4"), 1.3, 2.0);
    band.lead(t, 2.8, noteNumber("C#6"), 0.9, 0.25);
    band.harmony(t, 2.8, noteNumber("A5"), 1.0);
    const Grid p{t, 0.5031};
    const Chord ring = chord("A4 C#5 E5 A5");
    for (int i = 0; i < 40; ++i) {
        const double vel = std::exp(-i / 13.0);
        band.pluck(p.at(0.5 + i * 0.25), ring[static_cast<std::size_t>(i % 4)] + (i % 8 >= 4 ? 12 : 0), vel, i % 2 ? 0.45 : -0.45);
    }
}

}  // namespace

std::vector<std::int16_t> renderSong() {
    Song song;
    song.intro();
    song.welcome();
    song.countdown();
    song.drop();
    song.greetings();
    song.calm();
    song.credits();
    song.thanks();
    song.ending();
    return song.synth.render(0.362, 0.38, 0.45);
}

}  // namespace sfd::assetgen
