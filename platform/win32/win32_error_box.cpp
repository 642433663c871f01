#include "win32/win32_error_box.h"

#include "core/trace.h"
#include "core/wide_text.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

struct OpenBox {
    std::wstring caption;
    std::wstring text;
    HWND owner { nullptr };
    DWORD loop_thread { 0 };
    std::atomic<DWORD> box_thread { 0 };
    std::atomic<bool> answered { false };
    HANDLE closed { CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    ~OpenBox() { CloseHandle(closed); }
};

BOOL CALLBACK AnswerOk(HWND window, LPARAM)
{
    // The box's dialog is the thread's one window of the dialog class.
    wchar_t name[16] {};
    if (GetClassNameW(window, name, 16) && std::wstring_view(name) == L"#32770")
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}

void ShowMessageBox(HWND owner, const std::string& caption, const std::string& text, const std::function<bool()>& pump)
{
    OpenBox box;
    box.caption = Widen(caption);
    box.text = Widen(text);
    box.owner = owner;
    box.loop_thread = GetCurrentThreadId();
    std::thread thread([&box] {
        box.box_thread = GetCurrentThreadId();
        MessageBoxW(box.owner, box.text.c_str(), box.caption.c_str(), MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
        box.answered = true;
        SetEvent(box.closed);
        // Wakes the loop's wait.
        PostThreadMessageW(box.loop_thread, WM_NULL, 0, 0);
    });
    SFD_TRACE("!error_box");
    while (!box.answered && pump()) { }
    // The program is ending: the box goes with it, as it would with its
    // owner.
    // The box may not be up yet: asked again until it has gone.
    constexpr DWORD kRetry = 20;
    while (!box.answered) {
        if (DWORD id = box.box_thread)
            EnumThreadWindows(id, AnswerOk, 0);
        WaitForSingleObject(box.closed, kRetry);
    }
    thread.join();
}
