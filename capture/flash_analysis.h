#pragma once

// The general flash and red flash thresholds of WCAG 2.x (success criterion
// 2.3.1, after ITU-R BT.1702 and Harding's rules), applied to a sequence of
// frames of 0x00RRGGBB pixels.
//
// Each pixel's relative luminance L is worked out from its sRGB components
// (linearised). A transition is a swing of L by at least 0.1 against the
// direction of the pixel's last one, measured from the extreme it reached
// since, whose darker end is below 0.8; a pixel's transitions therefore
// alternate up and down, however many frames each takes. A red transition
// is a swing of max(0, (R - G - B) * 320), with R, G and B linearised, by
// more than 20, where the colour at one end of it is a saturated red,
// R / (R + G + B) >= 0.8.
//
// A frame makes a transition of the screen when the pixels making one in
// the same direction in that frame cover more than 25 % of a 10 degree
// field: 341 x 256 pixels of a 1024 x 768 screen seen from a usual distance
// are taken as that field, so the area is 21,824 / 786,432 (2.78 %) of the
// frame. The pixels are counted over the whole frame, which asks more than
// the criterion does of changes spread far apart. A flash is a pair of
// transitions, so a one-second stretch of frames with more than six screen
// transitions has more than three flashes and fails, wherever it starts: a
// second fails when a failing stretch ends in it, as "any one-second period"
// asks, which a count of each second's own frames would miss across their
// boundaries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The share of the frame that a transition must cover to count.
inline constexpr double kFlashArea = 21824.0 / 786432.0;

struct FlashSecond {
    // The most transitions of the screen in a run of one second's frames
    // that ends in this second; half of them are flashes.
    int general { 0 };
    int red { 0 };
};

struct FlashReport {
    int fps { 0 };
    std::int64_t frames { 0 };
    // Second k holds frames k * fps to (k + 1) * fps - 1, and the runs
    // that end there (the first ones shorter, from frame 0).
    std::vector<FlashSecond> seconds;
    // The most transitions of any run of fps frames, wherever it starts,
    // and the first frame of the first such run.
    int most_general { 0 };
    std::int64_t most_general_from { 0 };
    int most_red { 0 };
    std::int64_t most_red_from { 0 };

    static bool Fails(const FlashSecond& s) { return s.general > 6 || s.red > 6; }
    // The seconds in which a run that fails either threshold ends.
    std::vector<int> FailingSeconds() const;
    // Whether any run of fps frames fails either threshold.
    bool AnyWindowFails() const { return most_general > 6 || most_red > 6; }
    // The second in which the run with the most transitions of either kind
    // ends (the earliest of equals).
    int WorstSecond() const;
};

// Seconds as ranges: "8-10, 25-94"; "none" without any.
std::string SecondRanges(const std::vector<int>& seconds);
// The report in a few lines for people: the failing seconds, the worst
// second and the worst run of one second.
std::string DescribeFlashes(const FlashReport& report);

class FlashAnalysis {
public:
    // Frames of that size at that rate. With a step above 1 only every
    // step-th pixel of every step-th row is looked at, and the area is the
    // same share of those.
    FlashAnalysis(int width, int height, int fps, int step = 1);

    // The next frame: one 32-bit word a pixel, rows `stride` bytes apart.
    void AddFrame(const unsigned char* pixels, std::size_t stride);
    // The next frame is the same as the one before.
    void AddSameFrame();

    FlashReport Report() const;

private:
    // A swing of one measure, in whole units of it: the lowest and highest
    // values before the pixel's first transition, then only the extreme
    // since its last one (`high` after a swing up, `low` after one down).
    struct Swing {
        std::uint16_t low;
        std::uint16_t high;
        bool operator==(const Swing&) const = default;
    };
    // What is kept of a pixel between frames: its colour, its luminance's
    // swing and direction, and the red measure's, with the same extremes
    // among the colours that were a saturated red (none: past the
    // measure's range).
    struct State {
        std::uint32_t color;
        Swing luminance;
        Swing red;
        Swing saturated;
        std::int8_t luminance_direction;
        std::int8_t red_direction;
        bool operator==(const State&) const = default;
    };
    struct StateHash {
        std::size_t operator()(const State& s) const;
    };
    // Pixels with the same past are in the same state, and most pixels of
    // a frame share a few states and colours; so a pixel holds only the
    // number of its state, each state is kept once, and each pair of a
    // state and a colour is worked out once a frame.
    struct Next {
        std::uint32_t state;
        std::uint8_t general;
        std::uint8_t red;
    };
    Next Step(std::uint32_t state, std::uint32_t color);
    std::uint32_t Intern(const State& state);
    // Forgets the states no pixel is in any more.
    void Compact();

    struct FrameCount {
        std::uint8_t general { 0 };
        std::uint8_t red { 0 };
    };

    int m_width;
    int m_height;
    int m_fps;
    int m_step;
    std::int64_t m_threshold;
    // The state of each pixel looked at.
    std::vector<std::uint32_t> m_states;
    // State 0 is a pixel's before the first frame.
    std::vector<State> m_state_values;
    std::unordered_map<State, std::uint32_t, StateHash> m_state_numbers;
    std::unordered_map<std::uint64_t, Next> m_steps;
    std::size_t m_compact_at { 0 };
    std::vector<FrameCount> m_frames;
};
