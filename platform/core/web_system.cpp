#include "core/system.h"

#include <cstdio>
#include <cstdlib>
#include <emscripten.h>

// The system's services in the browser. The page's directory is the web's
// current directory: the track is looked for beside the page.

EM_JS(char*, sfd_page_directory, (), {
    const url = new URL('.', document.baseURI).href;
    const text = url.endsWith('/') ? url.slice(0, -1) : url;
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});

std::string GetCurrentDir()
{
    char* text = sfd_page_directory();
    std::string directory = text;
    std::free(text);
    return directory;
}

// A page has no standard streams to open.
void OpenClosedStandardStreams() { }
void KeepLibraryNotesOffStderr(std::string_view) { }

// The browser's console is the page's standard error.
void SayOnStdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void SayOnStderr(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', stderr);
}
