/*
 * Turns a list of voices into 16-bit stereo PCM and wraps PCM in a WAV container. Each voice is
 * synthesised sample by sample and added into shared left, right and echo-send buffers, so voices
 * overlap freely. Only after every voice is in does the echo run over the send buffer, followed by
 * saturation and scaling to the loudest sample. The note helpers turn names into numbers and
 * numbers into frequencies.
 */
#include "tools/synth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sfd::assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Band-limited step correction; keeps the pulse waves from aliasing into hiss.
double PolyBlep(double t, double dt)
{
    // t is the phase in [0, 1) and dt the phase step per sample. The correction runs from -1 at t
    // = 0 up to 0 at t = dt, and from 0 up to 1 just before the wrap, so a jump from -1 to 1
    // passes through 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Smoothing factor for the update y += a * (x - y); a higher cutoff brings it closer to 1, which
// passes the input unchanged.
double OnePole(double hz) { return 1.0 - std::exp(-2.0 * kPi * hz / kSampleRate); }

void RenderVoice(const Voice& v, std::vector<float>& left, std::vector<float>& right, std::vector<float>& send)
{
    const long total = static_cast<long>(left.size());
    const long first = std::lround(v.start * kSampleRate);
    const long gate_end = std::lround(v.gate * kSampleRate);
    const long length = gate_end + std::lround(v.env.release * kSampleRate);
    // Constant-power panning: the sqrt(2) below makes a centred voice play at exactly its gain on
    // both sides, while hard left gives 1.414 times the gain and silence on the right.
    const double pan_angle = (std::clamp(v.pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    const double gl = std::cos(pan_angle) * std::sqrt(2.0) * v.gain, gr = std::sin(pan_angle) * std::sqrt(2.0) * v.gain;
    // A zero attack reaches full level on the first sample; a zero decay or slide time gives a
    // keep factor of 0, so the change completes one sample later.
    const double attack_step = v.env.attack > 0 ? 1.0 / (v.env.attack * kSampleRate) : 1.0;
    const double decay_keep = v.env.decay > 0 ? std::exp(-1.0 / (v.env.decay * kSampleRate)) : 0.0;
    const double slide_keep = v.slide_time > 0 ? std::exp(-1.0 / (v.slide_time * kSampleRate)) : 0.0;
    const double lp_a = v.lowpass > 0 ? OnePole(v.lowpass) : 1.0;
    const double hp_a = v.highpass > 0 ? OnePole(v.highpass) : 0.0;
    // Mean of the raw pulse, subtracted later to avoid a DC offset: a duty of 0.25 averages 0.25 -
    // 0.75 = -0.5.
    const double dc_pulse = 2.0 * v.duty - 1.0;

    double level = 0, release_from = 0, slide_excess = v.slide - 1.0;
    bool attacking = true;
    double phase = 0, lp = 0, hp_low = 0;
    // The seed must be nonzero, because an all-zero register would feed back zeros forever.
    std::uint32_t lfsr = 1;
    double noise_out = 1.0;

    for (long n = 0; n < length; ++n) {
        const long at = first + n;
        if (at >= total)
            break;
        const double t = static_cast<double>(n) / kSampleRate;

        // Envelope.
        if (n < gate_end) {
            if (attacking) {
                level += attack_step;
                if (level >= 1.0) {
                    level = 1.0;
                    attacking = false;
                }
            } else {
                level = v.env.sustain + (level - v.env.sustain) * decay_keep;
            }
            // Tracked on every gated sample so that a note released in mid-attack fades from the
            // level it reached, without a jump.
            release_from = level;
        } else {
            const double r = static_cast<double>(n - gate_end) / std::max(1.0, v.env.release * kSampleRate);
            level = release_from * (1.0 - r);
        }

        // Pitch.
        double hz = v.freq * (1.0 + slide_excess);
        // The excess decays exponentially: a slide of 2 starts an octave high and settles on freq.
        slide_excess *= slide_keep;
        double semis = 0;
        if (v.bend != 0)
            semis += v.bend * std::min(1.0, t / std::max(1e-6, v.gate));
        if (v.vib_depth > 0 && t > v.vib_delay) {
            const double grow = std::min(1.0, (t - v.vib_delay) / 0.25);
            semis += v.vib_depth * grow * std::sin(2.0 * kPi * v.vib_rate * (t - v.vib_delay));
        }
        if (v.arp_count > 0)
            semis += v.arp[static_cast<std::size_t>(t / v.arp_step) % v.arp_count];
        if (semis != 0)
            hz *= std::exp2(semis / 12.0);
        // The cap keeps the two PolyBlep windows from overlapping and lets a single subtraction
        // wrap the phase.
        const double dt = std::min(0.45, hz / kSampleRate);

        double s = 0;
        switch (v.wave) {
        case Wave::Pulse: {
            // The second term shifts the phase so that the falling edge at duty lands on 0, where
            // PolyBlep expects an edge.
            s = (phase < v.duty ? 1.0 : -1.0) + PolyBlep(phase, dt)
                - PolyBlep(std::fmod(phase + 1.0 - v.duty, 1.0), dt);
            s -= dc_pulse;
            break;
        }
        case Wave::Triangle:
            s = 4.0 * std::abs(phase - 0.5) - 1.0;
            break;
        case Wave::Sine:
            s = std::sin(2.0 * kPi * phase);
            break;
        case Wave::Noise: {
            // Uses the uncapped step, so the register may clock several times per sample, hence
            // the loop.
            phase += hz / kSampleRate;
            while (phase >= 1.0) {
                phase -= 1.0;
                // 15-bit feedback shift register; tapping bit 6 instead of bit 1 gives a much
                // shorter, pitched-sounding cycle.
                const std::uint32_t bit = (lfsr ^ (lfsr >> (v.metallic ? 6 : 1))) & 1u;
                lfsr = (lfsr >> 1) | (bit << 14);
                noise_out = (lfsr & 1u) ? -1.0 : 1.0;
            }
            s = noise_out;
            break;
        }
        }
        if (v.wave != Wave::Noise) {
            phase += dt;
            if (phase >= 1.0)
                phase -= 1.0;
        }

        lp += lp_a * (s - lp);
        s = lp;
        // High-pass by subtraction: the slow-moving part is tracked and removed.
        if (hp_a > 0) {
            hp_low += hp_a * (s - hp_low);
            s -= hp_low;
        }

        const double out = s * level;
        left[at] += static_cast<float>(out * gl);
        right[at] += static_cast<float>(out * gr);
        if (v.echo > 0)
            send[at] += static_cast<float>(out * v.gain * v.echo);
    }
}

} // namespace

Synth::Synth(double seconds)
    : m_seconds(seconds)
{
}

// Leaves the voices untouched, so repeated calls with the same arguments give the same result.
std::vector<std::int16_t> Synth::Render(double echo_delay, double echo_feedback, double echo_level) const
{
    const std::size_t frames = static_cast<std::size_t>(std::lround(m_seconds * kSampleRate));
    std::vector<float> left(frames, 0.f), right(frames, 0.f), send(frames, 0.f);
    for (const Voice& v : m_voices)
        RenderVoice(v, left, right, send);

    // Ping-pong delay with a darkened feedback path, shared by every voice that sends to it.
    const std::size_t d = static_cast<std::size_t>(std::lround(echo_delay * kSampleRate));
    std::vector<float> tap_l(frames, 0.f), tap_r(frames, 0.f);
    const double damp = OnePole(3500);
    double lp_l = 0, lp_r = 0;
    // Starts at d so that i - d stays in range; a delay as long as the song simply yields no echo.
    for (std::size_t i = d; i < frames; ++i) {
        // The mono send enters on the left only, and each side feeds the other: with feedback 0.5
        // and damping ignored, echoes arrive left at d at full level, right at 2d at 0.5, left at
        // 3d at 0.25.
        lp_l += damp * (send[i - d] + echo_feedback * tap_r[i - d] - lp_l);
        lp_r += damp * (echo_feedback * tap_l[i - d] - lp_r);
        tap_l[i] = static_cast<float>(lp_l);
        tap_r[i] = static_cast<float>(lp_r);
    }

    constexpr double kDrive = 0.6;
    std::vector<double> mix(frames * 2);
    // The tiny floor avoids dividing by zero on a silent song. Both channels share one peak, which
    // preserves the stereo balance; the loudest sample lands at about 27524.
    double peak = 1e-9;
    for (std::size_t i = 0; i < frames; ++i) {
        // Gentle saturation tames drum peaks so normalisation keeps the music up front.
        const double l = std::tanh(kDrive * (left[i] + echo_level * tap_l[i]));
        const double r = std::tanh(kDrive * (right[i] + echo_level * tap_r[i]));
        mix[2 * i] = l;
        mix[2 * i + 1] = r;
        peak = std::max({ peak, std::abs(l), std::abs(r) });
    }
    // Headroom below full scale so the MP3 encoder's overshoot cannot clip.
    const double scale = 0.84 * 32767.0 / peak;
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(mix[i] * scale));
    return pcm;
}

// Accepts a capital letter, an optional # or b, and one octave digit; anything else throws.
int NoteNumber(std::string_view name)
{
    static constexpr std::string_view kLetters = "CDEFGAB";
    static constexpr int kOffsets[] = { 0, 2, 4, 5, 7, 9, 11 };
    if (name.size() < 2)
        throw std::invalid_argument("bad note name: " + std::string(name));
    const auto idx = kLetters.find(name[0]);
    if (idx == std::string_view::npos)
        throw std::invalid_argument("bad note name: " + std::string(name));
    int n = kOffsets[idx];
    std::size_t pos = 1;
    if (name[pos] == '#')
        n += 1, ++pos;
    else if (name[pos] == 'b')
        n -= 1, ++pos;
    // The length test comes first, so "C#" is rejected before name[pos] would read past the end.
    if (pos + 1 != name.size() || name[pos] < '0' || name[pos] > '9')
        throw std::invalid_argument("bad note name: " + std::string(name));
    // "A4" gives 12 * 5 + 9 = 69, which NoteHz maps to 440 Hz; "Bb3" gives 48 + 10 = 58.
    return 12 * (name[pos] - '0' + 1) + n;
}

double NoteHz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

std::vector<std::uint8_t> EncodeWav(const std::vector<std::int16_t>& pcm)
{
    std::vector<std::uint8_t> out;
    // Writes the low byte first, as WAV requires, whatever the host's byte order.
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* s) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(s[i]));
    };
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    tag("RIFF");
    // The RIFF size excludes its own tag and size field: 44 header bytes minus 8 is 36.
    put(36 + data_bytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(2, 2);
    put(kSampleRate, 4);
    // Bytes per second: two channels of two bytes make 4 bytes per frame.
    put(kSampleRate * 4, 4);
    put(4, 2);
    put(16, 2);
    tag("data");
    put(data_bytes, 4);
    for (std::int16_t s : pcm)
        put(static_cast<std::uint16_t>(s), 2);
    return out;
}

} // namespace sfd::assetgen
