#include "app/launch_options.h"
#include "app/program.h"
#include "core/trace.h"
#include "gui/application.h"
#include "gui/error_box.h"
#include "web/web_backend.h"

#include <cstdlib>
#include <emscripten.h>
#include <string>
#include <vector>

extern "C" {
// The page's address as a command line, one word at a time (null past the
// last), each with its size: ?start-at=SECONDS is --start-at=SECONDS,
// ?gentle is --gentle; other parameters are left out.
char* sfd_query_argument(int index, int* size);
}

EM_JS(void, sfd_show_ended, (int code), { Module.onShowEnded&& Module.onShowEnded(code); });

namespace {

// The box's loop where there is no program's loop to run: input for the
// page is dropped, and the wait returns to the browser until the box is
// answered.
bool WaitForTheBox(Backend& backend)
{
    InputEvent dropped;
    while (backend.PollEvent(dropped)) { }
    backend.WaitEvent(std::nullopt);
    return true;
}

std::vector<std::string> QueryArguments()
{
    std::vector<std::string> words;
    for (int i = 0;; ++i) {
        int size = 0;
        char* text = sfd_query_argument(i, &size);
        if (!text)
            break;
        words.emplace_back(text, std::size_t(size));
        free(text);
    }
    return words;
}

}

int main()
{
    SFD_TRACE("!main");
    WebBackend backend;
    CommandLine line = ParseCommandLine(QueryArguments());
    int code = 0;
    switch (line.action) {
    case CommandLine::Action::Show:
        code = RunProgram(backend, line.request);
        break;
    case CommandLine::Action::Refuse:
        // The page's address is its command line: a bad one is said in the
        // box, as the desktop says it on standard error.
        backend.ShowErrorBox(kProgramName, ErrorBoxText(line.error), [&] { return WaitForTheBox(backend); });
        code = 2;
        break;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        backend.ShowErrorBox(kProgramName, VersionText(), [&] { return WaitForTheBox(backend); });
        break;
    }
    SFD_TRACE("!exit");
    sfd_show_ended(code);
    return code;
}
