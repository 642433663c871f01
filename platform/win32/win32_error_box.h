#pragma once

#include <functional>
#include <string>

struct HWND__;

// The system's message box, titled with the caption, with the stop icon
// and OK, owned by the main window where it is on screen (which it
// disables until answered). It runs on a thread of its own, since its modal
// loop would hold ours: the program's loop goes on through `pump` until it
// is answered, or until `pump` says the program is ending, which closes it.
void ShowMessageBox(
    HWND__* owner, const std::string& caption, const std::string& text, const std::function<bool()>& pump);
