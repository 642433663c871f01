#include "media/music_file.h"

#include "core/scope_exit.h"
#include "core/wide_text.h"

#include <windows.h>

// The track read from Windows' files: opened by its UTF-16 name, shared
// with writers (a file being copied in is read as it stands), and never a
// device or a pipe.

namespace {

[[noreturn]] void Fail(MusicFault fault, const std::string& path, const std::string& detail = {})
{
    throw MusicError(MusicSentence(fault, path, detail));
}

std::string SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    DWORD size
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = size && text ? std::wstring(text, size) : std::wstring();
    LocalFree(text);
    // The system's sentences end in a full stop and a line break, which
    // the track's own sentence puts in brackets.
    while (
        !wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' || wide.back() == L' '))
        wide.pop_back();
    return wide.empty() ? "error " + std::to_string(error) : Narrow(wide);
}

[[noreturn]] void FailWithError(DWORD error, const std::string& path)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        Fail(MusicFault::Missing, path);
    case ERROR_ACCESS_DENIED:
        Fail(MusicFault::Unreadable, path);
    default:
        Fail(MusicFault::Unopenable, path, SystemText(error));
    }
}

}

MusicFile ReadMusicFile(const std::string& path)
{
    std::wstring name = Widen(path);
    // The kind is looked at before opening: a device's name opens the
    // device, and a pipe's writer may never come.
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        FailWithError(GetLastError(), path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        Fail(MusicFault::NotRegular, path, "a directory");

    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        FailWithError(GetLastError(), path);
    ScopeExit closing([file] { CloseHandle(file); });
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        Fail(MusicFault::NotRegular, path, "a named pipe");
    case FILE_TYPE_CHAR:
        Fail(MusicFault::NotRegular, path, "a character device");
    default:
        Fail(MusicFault::NotRegular, path, "something else");
    }
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file, &size))
        FailWithError(GetLastError(), path);
    return ReadOpenMusicFile(
        std::uintmax_t(size.QuadPart),
        [&](std::span<unsigned char> room) {
            DWORD got = 0;
            if (!ReadFile(file, room.data(), DWORD(room.size()), &got, nullptr))
                FailWithError(GetLastError(), path);
            return std::size_t(got);
        },
        path);
}
