/*
 * Records a PulseAudio source into memory on libpulse's own thread and later works out when each
 * frame was captured. The constructor connects a context and then a stream, polling the state of
 * both through AwaitState; after that OnRead appends samples and timing to m_recording as they
 * arrive. Once the loop runs, its lock guards that recording and the libpulse objects. Finish
 * stops the thread through Close before it moves the recording out, and CaptureClock then fits a
 * line through the recorded reads.
 */
#include "support/monitor_recorder.h"

#include "core/clock.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Waits, the loop's lock left free, until `ready` holds; throws when
// `failed` holds first or after two seconds.
void AwaitState(pa_threaded_mainloop* loop, const std::function<bool()>& ready, const std::function<bool()>& failed,
    const char* what)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        // Both conditions are read under one lock, so they describe the same state; the lock is
        // free again during the sleep, which lets the loop's thread move that state on.
        pa_threaded_mainloop_lock(loop);
        bool done = ready();
        bool broken = failed();
        pa_threaded_mainloop_unlock(loop);
        if (done)
            return;
        if (broken || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string("the monitor recorder could not ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

MonitorRecorder::MonitorRecorder(const std::string& server, const std::string& source, std::int64_t latency_us)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        throw std::runtime_error("the monitor recorder has no main loop");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "sfd-bench monitor");
    // The loop starts last, so the context can be set up without the lock. PA_CONTEXT_NOAUTOSPAWN
    // keeps libpulse from starting a daemon of its own when the server is not there.
    if (!m_context || pa_context_connect(m_context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(m_loop) < 0) {
        // A constructor that throws gets no destructor call, so what was made so far is released
        // here.
        Close();
        throw std::runtime_error("the monitor recorder cannot reach " + server);
    }
    try {
        AwaitState(
            m_loop, [&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
            [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); }, "connect");

        pa_threaded_mainloop_lock(m_loop);
        pa_sample_spec format { PA_SAMPLE_S16LE, MonitorRecording::kRate, 2 };
        m_stream = pa_stream_new(m_context, "monitor", &format, nullptr);
        int connected = -1;
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, OnRead, this);
            pa_buffer_attr attr;
            // Every byte 0xff makes each field the largest 32-bit value, which PulseAudio reads as
            // "choose a default"; fragsize alone is then set.
            std::memset(&attr, 0xff, sizeof attr);
            // A frame is 4 bytes, so a latency of 20000 us is 882 frames, or 3528 bytes.
            attr.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(latency_us), &format));
            // PA_STREAM_ADJUST_LATENCY makes the fragment size count as the latency asked of the
            // source itself, and PA_STREAM_DONT_MOVE ties the stream to that source.
            auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE | PA_STREAM_NOT_MONOTONIC);
            connected = pa_stream_connect_record(m_stream, source.c_str(), &attr, flags);
        }
        // Released before the wait below: with the lock still held here, the loop's thread could
        // not bring the stream to its ready state.
        pa_threaded_mainloop_unlock(m_loop);
        if (connected < 0)
            throw std::runtime_error("the monitor recorder cannot record " + source);
        AwaitState(
            m_loop, [&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
            [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); }, ("record " + source).c_str());
    } catch (...) {
        Close();
        throw;
    }
}

MonitorRecorder::~MonitorRecorder() { Close(); }

// Runs on the loop's thread with its lock held, so it may change m_recording without locking.
void MonitorRecorder::OnRead(pa_stream* stream, std::size_t, void* self)
{
    auto* recorder = static_cast<MonitorRecorder*>(self);
    auto& recording = recorder->m_recording;
    // The timing the latency is worked out from, brought up to date once a
    // read: the automatic updates come further and further apart, and the
    // first ones still describe the idle sink.
    if (recorder->m_update && pa_operation_get_state(recorder->m_update) != PA_OPERATION_RUNNING) {
        pa_operation_unref(recorder->m_update);
        recorder->m_update = nullptr;
    }
    if (!recorder->m_update)
        recorder->m_update = pa_stream_update_timing_info(stream, nullptr, nullptr);
    // Drains all that is buffered, so that the frame count stored below matches the moment the
    // clock is read.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0)
            return;
        if (bytes == 0)
            break;
        std::size_t samples = bytes / sizeof(std::int16_t);
        // Null data with a size is a hole in the stream. Silence of the same length keeps frame
        // indices in step with time: 1764 bytes are 882 samples, which count as 441 frames.
        if (data) {
            auto* pcm = static_cast<const std::int16_t*>(data);
            recording.stereo.insert(recording.stereo.end(), pcm, pcm + samples);
        } else {
            recording.stereo.resize(recording.stereo.size() + samples, 0);
            recording.holes += std::int64_t(samples / 2);
        }
        pa_stream_drop(stream);
    }
    std::int64_t now = MonotonicMicros();
    pa_usec_t latency = 0;
    int negative = 0;
    // Fails as long as no timing has come from the server; the samples are kept then, but no read
    // is noted for them.
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        auto signed_latency = negative ? -std::int64_t(latency) : std::int64_t(latency);
        recording.reads.push_back({ recording.Frames(), now, signed_latency });
    }
}

bool MonitorRecorder::AwaitFirstRead(std::int64_t timeout_us)
{
    std::int64_t deadline = MonotonicMicros() + timeout_us;
    for (;;) {
        // The lock keeps OnRead from growing the vector while its size is read.
        pa_threaded_mainloop_lock(m_loop);
        bool read = m_recording.Frames() > 0;
        pa_threaded_mainloop_unlock(m_loop);
        if (read)
            return true;
        if (MonotonicMicros() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

MonitorRecording MonitorRecorder::Finish()
{
    // Close ends the loop's thread, so the recording can be moved without the lock.
    Close();
    return std::move(m_recording);
}

// Serves the failed constructor, Finish and the destructor alike: m_loop is null after the first
// call, which makes a later one do nothing.
void MonitorRecorder::Close()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_update) {
        pa_operation_cancel(m_update);
        pa_operation_unref(m_update);
        m_update = nullptr;
    }
    if (m_stream) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Unlocked before the stop, which waits for the loop's thread; that thread needs the lock to
    // finish.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

// Both bounds are inclusive. A read of 44100 frames that arrived at 5000000 us with a latency of
// 20000 us gives the point (44100, 4980000); the slope handed to the fit is the nominal one, about
// 22.68 us a frame.
std::optional<LineFit> CaptureClock(const MonitorRecording& recording, std::int64_t from, std::int64_t to)
{
    std::vector<Point> points;
    for (const auto& read : recording.reads) {
        if (read.frames >= from && read.frames <= to)
            points.push_back({ double(read.frames), double(read.arrival_us - read.latency_us) });
    }
    return FitLineRobust(points, 1e6 / MonitorRecording::kRate, 4.0, 2000.0);
}
