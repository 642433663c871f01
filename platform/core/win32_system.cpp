#include "core/system.h"

#include "core/exception.h"
#include "core/wide_text.h"

#include <windows.h>

#include <vector>

// The system's services on Windows. Paths are UTF-8 in the program and
// UTF-16 at the system, so that a folder of any name holds the track.

std::string GetCurrentDir()
{
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(size + 1);
    DWORD got = GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data());
    if (got == 0 || got >= buffer.size())
        throw Exception("Cannot read the current directory (error " + std::to_string(GetLastError()) + ")");
    return Narrow(std::wstring_view(buffer.data(), got));
}

// A program of the windows subsystem has no standard streams unless its
// starter gave it some, and the C library's are then closed already: there
// is nothing to open, and no library prints notes it should not.
void OpenClosedStandardStreams() { }
void KeepLibraryNotesOffStderr(std::string_view) { }

// Windows' limits are not the process's own to read: there is nothing to
// name before the start.
std::string FitToLimits(const ResourceNeeds&) { return {}; }

namespace {

void WriteWhole(HANDLE err, std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(err, text.data(), DWORD(text.size()), &written, nullptr) || written == 0)
            return;
        text.remove_prefix(written);
    }
}

}

void SayOnStderr(std::string_view line)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    WriteWhole(err, line);
    if (line.empty() || line.back() != '\n')
        WriteWhole(err, "\n");
}

void SayOnStdout(std::string_view text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        WriteWhole(out, text);
}

void EndOnLibraryFailure(std::string_view library_line, std::string_view sentence)
{
    SayOnStderr(library_line);
    SayOnStderr(sentence);
    ExitProcess(1);
}
