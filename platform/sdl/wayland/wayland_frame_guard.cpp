// SDL 2.26 keeps a frame callback on every Wayland window it makes, and at
// each frame damages the whole surface for the next commit: every present,
// a line's few hundred pixels included, then tells the compositor that the
// whole window changed, and it composites the whole output anew. The
// program damages what it draws itself (wayland_pixels.cpp).
//
// The program defines wl_proxy_add_listener, and the dynamic linker binds
// SDL's calls to it (the executable exports it): a listener of SDL's own on
// a wl_callback, which in a window without OpenGL is that frame callback
// alone, is swapped for one that does nothing. The callback is not
// destroyed here: SDL destroys it with its window. Everything else passes
// on to libwayland unchanged.

#include <wayland-client.h>

#include <SDL.h>

#include <cstring>
#include <dlfcn.h>

namespace {

using AddListener = int(wl_proxy*, void (**)(void), void*);

void IgnoreFrame(void*, wl_callback*, uint32_t) { }
const wl_callback_listener kIgnoreFrames = { IgnoreFrame };

bool OfSdl(const void* address)
{
    static const void* sdl = [] {
        Dl_info info {};
        return dladdr(reinterpret_cast<const void*>(&SDL_Init), &info) ? info.dli_fbase : nullptr;
    }();
    Dl_info info {};
    return sdl && dladdr(address, &info) && info.dli_fbase == sdl;
}

}

extern "C" __attribute__((visibility("default"))) int wl_proxy_add_listener(
    wl_proxy* proxy, void (**implementation)(void), void* data)
{
    static auto* next = reinterpret_cast<AddListener*>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    if (!next)
        return -1;
    if (proxy && implementation && std::strcmp(wl_proxy_get_class(proxy), "wl_callback") == 0
        && OfSdl(implementation)) {
        auto* ignore = const_cast<wl_callback_listener*>(&kIgnoreFrames);
        return next(proxy, reinterpret_cast<void (**)(void)>(ignore), data);
    }
    return next(proxy, implementation, data);
}
