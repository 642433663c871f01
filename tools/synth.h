#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sfd::assetgen {

inline constexpr int kSampleRate = 44100;

enum class Wave { Pulse, Triangle, Sine, Noise };

// Times in seconds; sustain is a level in [0, 1]. Decay is a time constant, so
// percussive sounds (sustain 0) die away naturally.
struct Adsr {
    double attack = 0.004;
    double decay = 0.12;
    double sustain = 0.7;
    double release = 0.06;
};

// One sounding note: everything the renderer needs, fixed at creation.
struct Voice {
    double start = 0; // seconds from the top of the track
    double gate = 0.1; // seconds until release begins
    Wave wave = Wave::Pulse;
    double freq = 440; // Hz; for noise, the shift-register clock
    double duty = 0.5;
    double gain = 0.1;
    double pan = 0; // -1 left .. 1 right
    Adsr env;
    double slide = 1; // starting pitch ratio, relaxing to 1
    double slide_time = 0.02;
    double bend = 0; // semitones reached linearly by the end of the gate
    double vib_depth = 0; // semitones
    double vib_rate = 5.5;
    double vib_delay = 0.15;
    std::array<int, 4> arp {}; // semitone offsets cycled every arpStep
    int arp_count = 0;
    double arp_step = 1.0 / 50;
    bool metallic = false; // short-period noise
    double lowpass = 0; // Hz, 0 = off
    double highpass = 0; // Hz, 0 = off
    double echo = 0; // send level into the shared delay
};

class Synth {
public:
    explicit Synth(double seconds);

    void Add(const Voice& v) { m_voices.push_back(v); }

    // Interleaved stereo 16-bit, peak-normalised below full scale.
    std::vector<std::int16_t> Render(double echo_delay, double echo_feedback, double echo_level) const;

    double Seconds() const { return m_seconds; }

private:
    double m_seconds;
    std::vector<Voice> m_voices;
};

// MIDI note number for names like "A4", "C#5", "Bb3".
int NoteNumber(std::string_view name);
double NoteHz(double midi);

std::vector<std::uint8_t> EncodeWav(const std::vector<std::int16_t>& interleaved_stereo);

} // namespace sfd::assetgen
