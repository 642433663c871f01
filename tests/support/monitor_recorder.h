#pragma once

#include "support/align.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

// What the recorder knew after one read: how many frames it held, when the
// read came in and the stream's latency then, on CLOCK_MONOTONIC.
struct MonitorRead {
    std::int64_t frames { 0 };
    std::int64_t arrival_us { 0 };
    std::int64_t latency_us { 0 }; // signed: a monitor's may be below zero
};

struct MonitorRecording {
    static constexpr int kRate = 44100;
    std::vector<std::int16_t> stereo; // s16, interleaved
    std::vector<MonitorRead> reads; // those with a latency known
    std::int64_t holes { 0 }; // frames the server left out, kept as silence
    std::int64_t Frames() const { return std::int64_t(stereo.size() / 2); }
};

// The moment at which each recorded frame was captured: the reads' arrival
// less the latency, over frame indices, fitted by one line robust to late
// reads and to the stream's first latencies, which may be far off; from
// the reads of the frames in [from, to] only: the recording may step a
// little where the sink rewound, so each moment is read off the reads near
// it.
std::optional<LineFit> CaptureClock(
    const MonitorRecording& recording, std::int64_t from = INT64_MIN, std::int64_t to = INT64_MAX);

// Records a source of a PulseAudio server (the null sink's monitor) as
// 44.1 kHz s16 stereo on a thread of libpulse's own, from the constructor
// to Finish, in fragments of `latency_us`, which is also the latency it
// asks of the source. A monitor passes it on to its sink, which takes the
// lowest of those asked, so it should be the sink latency that the stream
// under test asks for: lower, it would lower the stream's; without one, an
// idle null sink renders two seconds ahead and, rewinding no further than
// its new latency when a stream comes, holds that stream back until then.
class MonitorRecorder {
public:
    // Throws when the server or the source cannot be reached.
    MonitorRecorder(const std::string& server, const std::string& source, std::int64_t latency_us);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Waits until the first read came in; false when none did in time.
    bool AwaitFirstRead(std::int64_t timeout_us);
    // Stops recording and hands over what was recorded.
    MonitorRecording Finish();

private:
    static void OnRead(pa_stream* stream, std::size_t bytes, void* self);
    void Close();

    pa_threaded_mainloop* m_loop { nullptr };
    pa_context* m_context { nullptr };
    pa_stream* m_stream { nullptr };
    pa_operation* m_update { nullptr };
    MonitorRecording m_recording;
};
