// Two calls SDL 2.26's Wayland keyboard code makes into libxkbcommon with
// values it has not checked, each of which crashes the program:
//
// - a key of a keyboard SDL takes for a virtual one (wtype, on-screen
//   keyboards, remote desktops: a keymap whose layout has no name) is looked
//   up with SDL's current layout, which is XKB_LAYOUT_INVALID until the
//   compositor has sent a modifiers event, and libxkbcommon 1.5 takes that
//   index into the key's groups unchecked;
// - a modifiers event that comes before any keymap updates a state that
//   does not exist.
//
// The program defines both functions itself, and the dynamic linker binds
// SDL's calls to these (the executable exports them): they refuse what
// would crash and pass everything else on to libxkbcommon. A key looked up
// with no layout is looked up in the first, where a keyboard of one layout
// has it: Escape from such a keyboard still ends the show.

#include <xkbcommon/xkbcommon.h>

#include <dlfcn.h>

namespace {

template <typename Function> Function* Next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}

extern "C" __attribute__((visibility("default"))) int xkb_keymap_key_get_syms_by_level(struct xkb_keymap* keymap,
    xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level, const xkb_keysym_t** syms)
{
    static auto* next = Next<decltype(xkb_keymap_key_get_syms_by_level)>("xkb_keymap_key_get_syms_by_level");
    if (!next || !keymap)
        return 0;
    xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    if (layouts == 0)
        return 0;
    if (layout >= layouts)
        layout = 0;
    if (level >= xkb_keymap_num_levels_for_key(keymap, key, layout))
        return 0;
    return next(keymap, key, layout, level, syms);
}

extern "C" __attribute__((visibility("default"))) enum xkb_state_component xkb_state_update_mask(
    struct xkb_state* state, xkb_mod_mask_t depressed_mods, xkb_mod_mask_t latched_mods, xkb_mod_mask_t locked_mods,
    xkb_layout_index_t depressed_layout, xkb_layout_index_t latched_layout, xkb_layout_index_t locked_layout)
{
    static auto* next = Next<decltype(xkb_state_update_mask)>("xkb_state_update_mask");
    if (!next || !state)
        return xkb_state_component(0);
    return next(state, depressed_mods, latched_mods, locked_mods, depressed_layout, latched_layout, locked_layout);
}
