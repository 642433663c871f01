#include "capture/encoder.h"

#include "capture/stop_signal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

std::optional<std::string> FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(begin, end - begin);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return std::nullopt;
}

namespace {

std::string Seconds(Micros t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(t / kMicrosPerSecond),
        static_cast<long long>(t % kMicrosPerSecond));
    return text;
}

}

std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const CaptureOptions& options,
    const std::string& music, std::int64_t frames, const std::string& out, Micros music_from)
{
    // Rounded up to the microsecond so that the cut never drops the last frame.
    Micros length = (frames * kMicrosPerSecond + options.fps - 1) / options.fps;
    std::string length_text = Seconds(length);
    std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    // clang-format off
    std::vector<std::string> args = {
        // -y for the empty temporary file made for it.
        ffmpeg, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
        // 4:2:0 made here once per changed frame rather than by ffmpeg for
        // every frame, and 3/8 of the bytes of the surface's own format.
        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size,
        "-framerate", std::to_string(options.fps), "-i", "pipe:0",
    };
    // A capture that starts further into the show hears the track from there.
    if (music_from > 0)
        args.insert(args.end(), { "-ss", Seconds(music_from) });
    args.insert(args.end(), {
        "-i", "file:" + music,
        "-map", "0:v:0", "-map", "1:a:0",
        // The fastest preset; CABAC back on makes the file a third smaller
        // for next to nothing.
        "-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "cabac=1", "-crf", "18",
        // A fixed thread count: x264's output depends on its count.
        "-threads", "4",
        // Tagged as converted, so players show the window's colours.
        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
        "-color_range", "tv", "-chroma_sample_location", "center",
        "-c:a", "aac", "-b:a", "192k", "-af", "apad", "-t", length_text,
        "-movflags", "+faststart", "-f", "mp4", "file:" + out,
    });
    // clang-format on
    return args;
}

EncoderPipe::EncoderPipe(LineSink said)
    : m_said(std::move(said))
{
}

EncoderPipe::~EncoderPipe() { Stop(); }

bool EncoderPipe::Start(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Its standard output and error, read whenever we wait: a process that
    // says a lot must not stall on a full pipe while we wait for it.
    int messages[2];
    if (pipe2(messages, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // Tells us whether the exec failed, and why.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int fd : { fds[0], fds[1], messages[0], messages[1] })
            close(fd);
        return false;
    }
    // A bigger buffer means fewer switches between us and the encoder.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    int pipe_bytes = fcntl(fds[1], F_GETPIPE_SZ);
    m_pipe_bytes = pipe_bytes > 0 ? std::size_t(pipe_bytes) : std::size_t(1) << 20;
    // Every wait is a poll on both pipes.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    fcntl(messages[0], F_SETFL, O_NONBLOCK);
    // Everything is prepared before the fork: only async-signal-safe calls after it.
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        // Killed with us even by SIGKILL; and not started at all if we died
        // before that took hold.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // An ignored SIGPIPE would be inherited through exec.
        sigaction(SIGPIPE, &default_action, nullptr);
        sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        dup2(fds[0], STDIN_FILENO);
        dup2(messages[1], STDOUT_FILENO);
        dup2(messages[1], STDERR_FILENO);
        execve(args[0], args.data(), environ);
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(fds[0]);
    close(messages[1]);
    close(report[1]);
    if (pid < 0) {
        m_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        close(fds[1]);
        close(messages[0]);
        close(report[0]);
        return false;
    }
    m_pid = pid;
    m_fd = fds[1];
    m_messages = messages[0];
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof error)) {
        Stop();
        m_error = "cannot start " + argv[0] + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool EncoderPipe::Send(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written;
        if (m_splice) {
            iovec piece { const_cast<unsigned char*>(data), size };
            written = vmsplice(m_fd, &piece, 1, SPLICE_F_NONBLOCK);
        } else {
            written = write(m_fd, data, size);
        }
        if (written >= 0) {
            data += written;
            size -= std::size_t(written);
        } else if (errno != EAGAIN && errno != EINTR) {
            m_error = errno == EPIPE ? "ffmpeg stopped reading frames"
                                     : std::string("writing frames: ") + std::strerror(errno);
            return false;
        } else if (!WaitForRoom()) {
            return false;
        }
    }
    return true;
}

bool EncoderPipe::WaitForRoom()
{
    pollfd fds[2] = { { m_fd, POLLOUT, 0 }, { m_messages, POLLIN, 0 } };
    // A stop signal interrupts the poll; the timeout bounds the wait for
    // one that came just before it.
    if (!StopSignal())
        poll(fds, m_messages >= 0 ? 2 : 1, 100);
    if (StopSignal()) {
        m_error = "stopped";
        return false;
    }
    if (fds[1].revents)
        ReadMessages(0);
    return true;
}

void EncoderPipe::ReadMessages(int timeout_ms)
{
    if (m_messages < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return;
    }
    pollfd ready { m_messages, POLLIN, 0 };
    if (timeout_ms > 0 && poll(&ready, 1, timeout_ms) <= 0)
        return;
    // At most a pipe's worth at a time, however fast anyone writes.
    char chunk[4096];
    for (int chunks = 0; chunks < 16; ++chunks) {
        ssize_t got = read(m_messages, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            close(m_messages);
            m_messages = -1;
            return;
        }
        for (char c : std::string_view(chunk, std::size_t(got))) {
            if (c == '\n')
                PassOn();
            else
                m_line += c;
            // A line without end is passed on in pieces of bounded size.
            if (m_line.size() >= kLongestLine)
                PassOn();
        }
    }
}

void EncoderPipe::EndMessages()
{
    // Its own writes are all in the pipe by now; anyone else who still
    // holds it is not waited for.
    ReadMessages(0);
    if (!m_line.empty())
        PassOn();
    if (m_messages >= 0) {
        close(m_messages);
        m_messages = -1;
    }
}

void EncoderPipe::PassOn()
{
    std::string line = std::move(m_line);
    m_line.clear();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Its words, not escape sequences for our terminal.
    for (char& c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            c = '?';
    if (m_said)
        m_said(line);
}

void ConvertToYuv420(const unsigned char* pixels, std::size_t stride, int width, int height, unsigned char* out)
{
    // The BT.709 matrix scaled to studio swing, in 8-bit fixed point: every
    // product fits 16 bits, so the loops below vectorise.
    constexpr std::uint16_t kYr = 47, kYg = 157, kYb = 16;
    constexpr std::int16_t kUr = -26, kUg = -86, kUb = 112;
    constexpr std::int16_t kVr = 112, kVg = -102, kVb = -10;
    std::size_t w = std::size_t(width);
    unsigned char* u_plane = out + w * std::size_t(height);
    unsigned char* v_plane = u_plane + w / 2 * std::size_t(height / 2);
    for (int y = 0; y < height; y += 2) {
        auto* top = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
        auto* bottom = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y + 1) * stride);
        unsigned char* u = u_plane + std::size_t(y / 2) * (w / 2);
        unsigned char* v = v_plane + std::size_t(y / 2) * (w / 2);
        // Both rows' luma first, while they are in the cache for the chroma.
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t* row = i ? bottom : top;
            unsigned char* luma = out + std::size_t(y + i) * w;
            for (std::size_t x = 0; x < w; ++x) {
                auto r = std::uint16_t(row[x] >> 16 & 0xFF), g = std::uint16_t(row[x] >> 8 & 0xFF),
                     b = std::uint16_t(row[x] & 0xFF);
                luma[x] = static_cast<unsigned char>(16 + (std::uint16_t(kYr * r + kYg * g + kYb * b + 128) >> 8));
            }
        }
        for (std::size_t x = 0; x < w / 2; ++x) {
            std::uint32_t p = top[2 * x], q = top[2 * x + 1], s = bottom[2 * x], t = bottom[2 * x + 1];
            // The mean of the four pixels.
            auto r = std::int16_t(((p >> 16 & 0xFF) + (q >> 16 & 0xFF) + (s >> 16 & 0xFF) + (t >> 16 & 0xFF) + 2) >> 2);
            auto g = std::int16_t(((p >> 8 & 0xFF) + (q >> 8 & 0xFF) + (s >> 8 & 0xFF) + (t >> 8 & 0xFF) + 2) >> 2);
            auto b = std::int16_t(((p & 0xFF) + (q & 0xFF) + (s & 0xFF) + (t & 0xFF) + 2) >> 2);
            u[x] = static_cast<unsigned char>(128 + (std::int16_t(kUr * r + kUg * g + kUb * b + 128) >> 8));
            v[x] = static_cast<unsigned char>(128 + (std::int16_t(kVr * r + kVg * g + kVb * b + 128) >> 8));
        }
    }
}

bool EncoderPipe::SendFrame(const unsigned char* pixels, std::size_t stride, int width, int height, bool changed)
{
    std::size_t frame_bytes = std::size_t(width) * std::size_t(height) * 3 / 2;
    if (m_buffers.empty()) {
        m_splice = frame_bytes * 4 >= m_pipe_bytes;
        // A spliced buffer is reused only after the frames spliced since
        // then, at least (count - 1) of them, have pushed all of it through
        // the pipe: at most five, as the frames are large. A copied one is
        // free again as soon as it is written.
        std::size_t count = m_splice ? std::max<std::size_t>(2, 1 + (m_pipe_bytes + frame_bytes - 1) / frame_bytes) : 1;
        std::size_t page = 4096;
        for (std::size_t i = 0; i < count; ++i) {
            auto* buffer
                = static_cast<unsigned char*>(std::aligned_alloc(page, (frame_bytes + page - 1) / page * page));
            if (!buffer) {
                m_error = "out of memory for frame buffers";
                return false;
            }
            m_buffers.emplace_back(buffer);
        }
    }
    if (changed || !m_has_frame) {
        m_current = m_has_frame ? (m_current + 1) % m_buffers.size() : 0;
        ConvertToYuv420(pixels, stride, width, height, m_buffers[m_current].get());
        m_has_frame = true;
    }
    return Send(m_buffers[m_current].get(), frame_bytes);
}

void EncoderPipe::CloseInput()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool EncoderPipe::Finish()
{
    CloseInput();
    if (m_pid <= 0)
        return false;
    // Polled rather than waited for: a stop signal that comes just before a
    // blocking wait would not end it. Its messages are read meanwhile, lest
    // it wait for us to read them.
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(m_pid, &status, WNOHANG)) == 0 || (pid < 0 && errno == EINTR)) {
        if (StopSignal()) {
            // Still running: Stop() ends it.
            m_error = "stopped";
            return false;
        }
        ReadMessages(5);
    }
    m_pid = -1;
    EndMessages();
    if (pid < 0) {
        m_error = std::string("waiting for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : "killed by " + SignalName(WTERMSIG(status));
    m_error = m_error.empty() ? "ffmpeg failed (" + why + ")" : m_error + " (ffmpeg " + why + ")";
    return false;
}

void EncoderPipe::Stop()
{
    if (m_pid <= 0) {
        CloseInput();
        EndMessages();
        return;
    }
    // Its file is thrown away, so ffmpeg's orderly end is not waited out
    // for long. Told before its input ends, it leaves a half-sent frame
    // unread instead of reporting it.
    kill(m_pid, SIGTERM);
    CloseInput();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ReadMessages(5);
    if (pid == 0) {
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    m_pid = -1;
    EndMessages();
}
