#include "web/web_backend.h"

#include "gfx/pixel_image.h"
#include "media/music_file.h"
#include "web/page_boundary.h"

#include <cmath>
#include <emscripten.h>
#include <iterator>

extern "C" {
// The show's clock in ms (see WebClock).
double sfd_now();
// The canvas in its pixels (the viewport's device pixels, at least 1024
// across), and its pixels per 96-dpi pixel of the show's layout.
int sfd_screen_width();
int sfd_screen_height();
double sfd_pixel_ratio();
void sfd_set_title(const char* title);
void sfd_show_window(int shown);
// The next event of the page's queue: kind, key, shift, x, y; 0 when none.
int sfd_poll_event(int* event);
// Returns to the browser until an event comes or the clock reaches
// `deadline` ms (below 0: until an event).
void sfd_wait(double deadline);
// Fetches the track: the HTTP status (0: no answer, with why), its size,
// and its bytes in memory the program frees; none once the size passes
// `limit`, where the transfer stops.
int sfd_fetch_track(const char* url, int limit, unsigned char** bytes, int* size, char* status_text, int text_size);
// Decodes the track with the browser's decoder; a handle, or -1 with the
// browser's reason.
int sfd_decode_track(const unsigned char* bytes, int size);
int sfd_audio_running();
void sfd_track_play(int track, double from_seconds);
void sfd_track_show_started(int track, double at);
void sfd_track_free(int track);
char* sfd_page_url(const char* name);
int sfd_box_open(const char* caption, const char* text);
int sfd_box_answered(int box);
void sfd_box_close(int box);
}

namespace {

class WebTrack final : public MusicTrack {
public:
    explicit WebTrack(int handle)
        : m_handle(handle)
    {
    }
    ~WebTrack() override { sfd_track_free(m_handle); }
    bool Play() override { return PlayFrom(0); }
    bool PlayFrom(Micros position) override
    {
        if (!sfd_audio_running())
            return false;
        sfd_track_play(m_handle, double(position) / 1e6);
        return true;
    }
    // Song time 0 is heard at the sequence start: the track is started
    // again that far in, once.
    void ShowStarted() override
    {
        if (!m_aligned)
            sfd_track_show_started(m_handle, sfd_now());
        m_aligned = true;
    }

private:
    int m_handle;
    bool m_aligned { false };
};

std::string PageUrl(const std::string& name)
{
    char* url = sfd_page_url(name.c_str());
    std::string text = url;
    free(url);
    return text;
}

[[noreturn]] void Refuse(MusicFault fault, const std::string& url, const std::string& detail = {})
{
    throw MusicError(MusicSentence(fault, url, detail));
}

// The sentence of a cause, with the server's answer before its full stop.
[[noreturn]] void RefuseWithStatus(MusicFault fault, const std::string& url, const std::string& answer)
{
    std::string sentence = MusicSentence(fault, url);
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    throw MusicError(sentence + " (the server answered " + answer + ").");
}

}

Micros WebClock::Now() const { return Micros(std::llround(sfd_now() * 1000.0)); }

WebSurface::WebSurface(int width, int height)
    : m_image(std::make_unique<PixelImage>(PixelImage::OnScreen {}, width, height))
{
}

void WebSurface::Resize(int width, int height)
{
    if (width == Width() && height == Height())
        return;
    m_image.reset();
    m_image = std::make_unique<PixelImage>(PixelImage::OnScreen {}, width, height);
}

WebBackend::WebBackend() = default;

WebBackend::~WebBackend() = default;

int WebBackend::ScreenWidth() { return sfd_screen_width(); }
int WebBackend::ScreenHeight() { return sfd_screen_height(); }
int WebBackend::LogicalDpi() { return int(std::lround(kBaseDpi * sfd_pixel_ratio())); }

void WebBackend::PrepareMainWindow(WindowShow)
{
    if (!m_surface)
        m_surface = std::make_unique<WebSurface>(ScreenWidth(), ScreenHeight());
}

void WebBackend::SetTitle(const std::string& title) { sfd_set_title(title.c_str()); }

WindowShow WebBackend::ShowMainWindow(WindowShow)
{
    // A page has no minimised state: the show is always on it.
    PrepareMainWindow(WindowShow::Maximized);
    m_surface->Resize(ScreenWidth(), ScreenHeight());
    m_shown = true;
    sfd_show_window(1);
    return WindowShow::Maximized;
}

void WebBackend::DestroyMainWindow()
{
    m_shown = false;
    sfd_show_window(0);
    m_surface.reset();
}

bool WebBackend::PollEvent(InputEvent& event)
{
    int e[5] {};
    while (sfd_poll_event(e)) {
        if (e[0] < 1 || e[0] > int(std::size(kPageEvents)))
            continue;
        InputEvent::Kind kind = kPageEvents[e[0] - 1].kind;
        if (kind == InputEvent::Kind::Resized) {
            if (!m_surface || !m_shown)
                continue;
            m_surface->Resize(ScreenWidth(), ScreenHeight());
        }
        event = {};
        event.kind = kind;
        event.key = std::uint16_t(e[1]);
        event.shift = TShiftState(e[2]);
        event.x = e[3];
        event.y = e[4];
        return true;
    }
    return false;
}

void WebBackend::WaitEvent(std::optional<Micros> deadline)
{
    sfd_wait(deadline ? std::max(0.0, double(*deadline) / 1000.0) : -1.0);
}

std::unique_ptr<MusicTrack> WebBackend::OpenMusic(const std::string& path)
{
    // The path is the track's address beside the page (GetCurrentDir).
    std::string url = PageUrl(path);
    unsigned char* data = nullptr;
    int size = 0;
    char answer[128] {};
    int status = sfd_fetch_track(url.c_str(), int(kMusicSizeLimit), &data, &size, answer, sizeof answer);
    std::vector<unsigned char> bytes;
    if (data)
        bytes.assign(data, data + size);
    free(data);
    if (status == 0)
        Refuse(MusicFault::Unopenable, url, answer[0] ? answer : "the server did not answer");
    if (status == 404 || status == 410)
        RefuseWithStatus(MusicFault::Missing, url, answer);
    if (status == 401 || status == 403)
        RefuseWithStatus(MusicFault::Unreadable, url, answer);
    if (status < 200 || status > 299)
        Refuse(MusicFault::Unopenable, url, std::string("the server answered ") + answer);
    // The transfer stops past the check's own limit, keeping nothing.
    if (std::size_t(size) > kMusicSizeLimit)
        Refuse(MusicFault::TooLarge, url);
    MusicFile file = CheckMusicBytes(std::move(bytes), url);
    if (!sfd_audio_running())
        Refuse(MusicFault::NoSoundOutput, url, "the browser's Web Audio is not running");
    auto audio = file.Audio();
    int handle = sfd_decode_track(audio.data(), int(audio.size()));
    if (handle < 0)
        Refuse(StartsWithMpegHeader(audio) ? MusicFault::Damaged : MusicFault::NotMp3, url);
    return std::make_unique<WebTrack>(handle);
}

void WebBackend::ShowErrorBox(const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    int box = sfd_box_open(caption.c_str(), text.c_str());
    while (!sfd_box_answered(box) && pump()) { }
    sfd_box_close(box);
}
