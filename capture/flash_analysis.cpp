/*
 * Counts flashes in a sequence of frames by following the swings in luminance and redness of a
 * grid of sampled pixels. AddFrame moves each sampled pixel from one numbered state to the next
 * through Step; a state holds a colour, the extremes reached and the direction of the last turn,
 * and pixels in equal states share a number. The transitions are summed over the screen, and a
 * frame keeps only how many of the two directions covered more than the threshold. Report slides a
 * one-second window over these counts. Frames must come in order, since states carry over.
 */
#include "capture/flash_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Luminance in ten-thousandths, the red measure in hundredths.
constexpr int kLuminanceUnits = 10000;
// A tenth of full luminance, reached or passed, is a transition if its darker end lies below 0.8:
// 7500 to 8500 counts, 8500 to 9500 does not.
constexpr int kLuminanceStep = 1000;
constexpr int kDarkerBelow = 8000;
constexpr int kRedUnits = 100;
// To be exceeded, not just reached: a change of 2000 hundredths is no transition, 2001 can be one.
constexpr int kRedStep = 20 * kRedUnits;
constexpr double kSaturatedRed = 0.8;
// Past either end of the red measure's range, 0 to 32000: no saturated red
// there. A saturated red's measure is never 0.
constexpr std::uint16_t kNoneBelow = 0xFFFF;
constexpr std::uint16_t kNoneAbove = 0;

// sRGB's transfer function on an 8-bit component.
const std::array<double, 256> kLinear = [] {
    std::array<double, 256> table {};
    for (int i = 0; i < 256; ++i) {
        double c = i / 255.0;
        table[std::size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return table;
}();

// The values index AddFrame's counters, so None has a slot too and needs no branch.
enum Turn { None = 0, Up = 1, Down = 2 };

}

FlashAnalysis::FlashAnalysis(int width, int height, int fps, int step)
    : m_width(width)
    , m_height(height)
    , m_fps(fps)
    , m_step(std::max(step, 1))
{
    // Rounded up to match AddFrame's loops: a width of 10 with a step of 4 samples columns 0, 4
    // and 8, and (10 + 3) / 4 is 3. A smaller count would let AddFrame write past m_states.
    std::size_t columns = std::size_t((width + m_step - 1) / m_step);
    std::size_t rows = std::size_t((height + m_step - 1) / m_step);
    std::size_t count = columns * rows;
    // Flooring loses nothing, as whole counts are compared with a strict greater-than: above 12 is
    // the same as above 12.7.
    m_threshold = std::int64_t(std::floor(kFlashArea * double(count)));
    // Every pixel starts in state 0, whose colour no pixel has (none has
    // the top byte set): the first frame changes every pixel.
    m_states.assign(count, 0);
    m_state_values.push_back({ 0xFFFFFFFF, {}, {}, {}, 0, 0 });
    m_compact_at = std::max<std::size_t>(count, 1 << 16);
}

namespace {

// What is measured of a colour.
struct Measures {
    int luminance;
    int red;
    bool saturated;
};

// Full red, 0xFF0000, gives luminance 2126, red 32000 and saturated; white gives 10000 and 0.
// Black needs the r > 0 test, as 0 >= 0.8 * 0 would call it saturated.
Measures Measure(std::uint32_t color)
{
    double r = kLinear[(color >> 16) & 0xFF], g = kLinear[(color >> 8) & 0xFF], b = kLinear[color & 0xFF];
    double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    double red = std::max(0.0, (r - g - b) * 320);
    return { int(std::lround(luminance * kLuminanceUnits)), int(std::lround(red * kRedUnits)),
        r > 0 && r >= kSaturatedRed * (r + g + b) };
}

// The next luminance of a pixel: which transition it completes.
Turn StepLuminance(auto& s, std::int8_t& direction, int y)
{
    // After a turn only the opposite one can follow; direction 0, before any turn, allows both. A
    // slow change adds up: 2000, 2500, 3000 completes an up at the third value, as low stays 2000.
    bool up = direction <= 0 && y - s.low >= kLuminanceStep && s.low < kDarkerBelow;
    bool down = direction >= 0 && s.high - y >= kLuminanceStep && y < kDarkerBelow;
    if (up) {
        // The next fall is measured from the highest value reached from here on. The old low needs
        // no reset: it is not read again until a down has set it.
        direction = 1;
        s.high = std::uint16_t(y);
        return Up;
    }
    if (down) {
        direction = -1;
        s.low = std::uint16_t(y);
        return Down;
    }
    if (direction <= 0)
        s.low = std::uint16_t(std::min<int>(s.low, y));
    if (direction >= 0)
        s.high = std::uint16_t(std::max<int>(s.high, y));
    return None;
}

// The next red measure of a pixel, and whether its colour is a saturated
// red: a transition counts only where a saturated red is at one end.
Turn StepRed(auto& s, auto& saturated, std::int8_t& direction, int q, bool is_saturated)
{
    // Either the colour now is a saturated red far enough from the extreme of all colours, or an
    // earlier saturated red is far enough from the colour now. The saturated extremes are kept
    // apart because the overall one may belong to an unsaturated colour. Their empty marks never
    // pass: q - 65535 and 0 - q cannot exceed 2000.
    bool up = direction <= 0 && ((q - s.low > kRedStep && is_saturated) || q - saturated.low > kRedStep);
    bool down = direction >= 0 && ((s.high - q > kRedStep && is_saturated) || saturated.high - q > kRedStep);
    if (up) {
        direction = 1;
        s.high = std::uint16_t(q);
        saturated.high = is_saturated ? std::uint16_t(q) : kNoneAbove;
        return Up;
    }
    if (down) {
        direction = -1;
        s.low = std::uint16_t(q);
        saturated.low = is_saturated ? std::uint16_t(q) : kNoneBelow;
        return Down;
    }
    if (direction <= 0) {
        s.low = std::uint16_t(std::min<int>(s.low, q));
        if (is_saturated)
            saturated.low = std::uint16_t(std::min<int>(saturated.low, q));
    }
    if (direction >= 0) {
        s.high = std::uint16_t(std::max<int>(s.high, q));
        if (is_saturated)
            saturated.high = std::uint16_t(std::max<int>(saturated.high, q));
    }
    return None;
}

}

std::size_t FlashAnalysis::StateHash::operator()(const State& s) const
{
    std::uint64_t a = std::uint64_t(s.luminance.low) | std::uint64_t(s.luminance.high) << 16
        | std::uint64_t(s.red.low) << 32 | std::uint64_t(s.red.high) << 48;
    // The directions go through uint8_t so that -1 becomes 0xFF; sign-extended, it would overwrite
    // the bits above it.
    std::uint64_t b = std::uint64_t(s.saturated.low) | std::uint64_t(s.saturated.high) << 16
        | std::uint64_t(std::uint8_t(s.luminance_direction)) << 32 | std::uint64_t(std::uint8_t(s.red_direction)) << 40;
    return std::size_t((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (a >> 29) ^ s.color);
}

std::uint32_t FlashAnalysis::Intern(const State& state)
{
    // The number offered is the index that the push_back below fills, so map and vector must grow
    // together.
    auto [it, added] = m_state_numbers.try_emplace(state, std::uint32_t(m_state_values.size()));
    if (added)
        m_state_values.push_back(state);
    return it->second;
}

FlashAnalysis::Next FlashAnalysis::Step(std::uint32_t number, std::uint32_t color)
{
    // The colour must fit 24 bits, or it would run into the state number; AddFrame masks off the
    // top byte.
    std::uint64_t key = std::uint64_t(number) << 24 | color;
    if (auto known = m_steps.find(key); known != m_steps.end())
        return known->second;
    Next next {};
    // A copy, because it is changed below and Intern may reallocate the vector.
    State s = m_state_values[number];
    if (s.color == color) {
        next.state = number;
        m_steps.emplace(key, next);
        return next;
    }
    Measures m = Measure(color);
    if (number == 0) {
        // The first frame: where each pixel starts.
        auto q = std::uint16_t(m.red);
        // Both extremes start at the first colour, so no transition is counted yet. An unsaturated
        // start leaves the saturated range empty, its low above its high.
        s = { color, { std::uint16_t(m.luminance), std::uint16_t(m.luminance) }, { q, q },
            m.saturated ? Swing { q, q } : Swing { kNoneBelow, kNoneAbove }, 0, 0 };
    } else {
        next.general = std::uint8_t(StepLuminance(s.luminance, s.luminance_direction, m.luminance));
        next.red = std::uint8_t(StepRed(s.red, s.saturated, s.red_direction, m.red, m.saturated));
        s.color = color;
    }
    next.state = Intern(s);
    m_steps.emplace(key, next);
    return next;
}

void FlashAnalysis::Compact()
{
    // Keeps state 0 and the states that pixels are in, numbered in the order met. Numbers held
    // elsewhere become invalid, so m_steps must be empty by now.
    std::vector<std::uint32_t> renumbered(m_state_values.size(), 0xFFFFFFFF);
    std::vector<State> kept;
    renumbered[0] = 0;
    kept.push_back(m_state_values[0]);
    for (auto& number : m_states) {
        if (renumbered[number] == 0xFFFFFFFF) {
            renumbered[number] = std::uint32_t(kept.size());
            kept.push_back(m_state_values[number]);
        }
        number = renumbered[number];
    }
    m_state_values = std::move(kept);
    m_state_numbers.clear();
    for (std::size_t i = 1; i < m_state_values.size(); ++i)
        m_state_numbers.emplace(m_state_values[i], std::uint32_t(i));
    // At least doubling what was kept lets many new states arrive before the next pass, so its
    // cost stays spread out.
    m_compact_at = std::max(m_compact_at, 2 * m_state_values.size());
}

void FlashAnalysis::AddFrame(const unsigned char* pixels, std::size_t stride)
{
    std::int64_t general[3] = {}, red[3] = {};
    // A run of pixels in one state turning one colour is worked out once,
    // and counted at its end.
    std::uint64_t last_key = ~std::uint64_t(0);
    Next last {};
    std::int64_t run = 0;
    // A local, which the stores below cannot be taken to change.
    std::uint32_t* states = m_states.data();
    const State* values = m_state_values.data();
    const int width = m_width, height = m_height, step = m_step;
    for (int y = 0; y < height; y += step) {
        auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
        for (int x = 0; x < width; x += step, ++states) {
            std::uint64_t key = std::uint64_t(*states) << 24 | (row[x] & 0xFFFFFF);
            if (key != last_key) {
                general[last.general] += run;
                red[last.red] += run;
                run = 0;
                std::uint32_t color = row[x] & 0xFFFFFF;
                // A pixel that kept its colour keeps its state.
                if (values[*states].color == color)
                    last = { *states, None, None };
                else {
                    last = Step(*states, color);
                    // Step may have added a state and moved the vector's storage.
                    values = m_state_values.data();
                }
                last_key = key;
            }
            *states = last.state;
            ++run;
        }
    }
    general[last.general] += run;
    red[last.red] += run;
    // Its keys and results hold state numbers, which Compact changes, so it is emptied first.
    m_steps.clear();
    if (m_state_values.size() > m_compact_at)
        Compact();
    auto screen = [this](const std::int64_t* counts) {
        // From 0 to 2: with a threshold of 100, 101 ups and 100 downs give 1.
        return std::uint8_t((counts[Up] > m_threshold) + (counts[Down] > m_threshold));
    };
    m_frames.push_back({ screen(general), screen(red) });
}

// No pixel changes colour, so the states stay as they are; the empty entry still takes its place
// in Report's window.
void FlashAnalysis::AddSameFrame() { m_frames.push_back({}); }

FlashReport FlashAnalysis::Report() const
{
    FlashReport report;
    report.fps = m_fps;
    report.frames = std::int64_t(m_frames.size());
    // A last, partial second counts as one: 61 frames at 60 fps make 2.
    report.seconds.resize(std::size_t((report.frames + m_fps - 1) / m_fps));
    int general = 0, red = 0;
    for (std::int64_t k = 0; k < report.frames; ++k) {
        const FrameCount& frame = m_frames[std::size_t(k)];
        // The run of fps frames that ends with frame k: a stretch that
        // straddles two seconds is counted whole, for the later one.
        general += frame.general;
        red += frame.red;
        // At 60 fps, frame 60 pushes out frame 0, leaving frames 1 to 60.
        if (k >= m_fps) {
            general -= m_frames[std::size_t(k - m_fps)].general;
            red -= m_frames[std::size_t(k - m_fps)].red;
        }
        auto& second = report.seconds[std::size_t(k / m_fps)];
        second.general = std::max(second.general, general);
        second.red = std::max(second.red, red);
        std::int64_t from = std::max<std::int64_t>(0, k - m_fps + 1);
        // Strictly greater, so the earliest of equal windows is reported.
        if (general > report.most_general) {
            report.most_general = general;
            report.most_general_from = from;
        }
        if (red > report.most_red) {
            report.most_red = red;
            report.most_red_from = from;
        }
    }
    return report;
}

std::vector<int> FlashReport::FailingSeconds() const
{
    std::vector<int> failing;
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        if (Fails(seconds[k]))
            failing.push_back(int(k));
    }
    return failing;
}

int FlashReport::WorstSecond() const
{
    // Starting below zero lets second 0 win when nothing flashes; ties go to the earliest second.
    // An empty report also gives 0, so callers must check for that.
    int worst = 0, most = -1;
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        int count = std::max(seconds[k].general, seconds[k].red);
        if (count > most) {
            most = count;
            worst = int(k);
        }
    }
    return worst;
}

std::string SecondRanges(const std::vector<int>& seconds)
{
    std::string text;
    for (std::size_t i = 0; i < seconds.size();) {
        std::size_t j = i;
        // Extends the run while the numbers are consecutive, which needs ascending input: 3, 4, 5,
        // 9 becomes "3-5, 9".
        while (j + 1 < seconds.size() && seconds[j + 1] == seconds[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(seconds[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(seconds[j]);
        }
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

namespace {

// Half the transitions: "9", "9.5".
std::string Flashes(int transitions) { return std::to_string(transitions / 2) + (transitions % 2 ? ".5" : ""); }

}

std::string DescribeFlashes(const FlashReport& report)
{
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line, "frames: %lld at %d fps, %zu seconds\n", static_cast<long long>(report.frames),
        report.fps, report.seconds.size());
    text += line;
    auto failing = report.FailingSeconds();
    text += "failing seconds: " + std::to_string(failing.size()) + " of " + std::to_string(report.seconds.size()) + ": "
        + SecondRanges(failing) + "\n";
    // Without frames there is no second to index.
    if (!report.seconds.empty()) {
        int worst = report.WorstSecond();
        const FlashSecond& second = report.seconds[std::size_t(worst)];
        text += "worst second: " + std::to_string(worst) + ", " + Flashes(second.general) + " general and "
            + Flashes(second.red) + " red flashes\n";
    }
    // The window starts are frame numbers, divided by the rate to give seconds: frame 90 at 60 fps
    // is 1.500.
    std::snprintf(line, sizeof line, "most flashes in one second: %s general (from %.3f s), %s red (from %.3f s)\n",
        Flashes(report.most_general).c_str(), double(report.most_general_from) / report.fps,
        Flashes(report.most_red).c_str(), double(report.most_red_from) / report.fps);
    text += line;
    text += std::string("verdict: ") + (report.AnyWindowFails() ? "fails" : "passes") + "\n";
    return text;
}
