/*
 * Turns the process's UTF-16 command line into a list of UTF-8 arguments, empty when the split
 * fails.
 */
#include "win32/win32_process.h"

#include "core/wide_text.h"

#include <windows.h>

#include <shellapi.h>

std::vector<std::string> CommandLineArguments()
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; words && i < count; ++i)
        args.push_back(Narrow(words[i]));
    LocalFree(words);
    return args;
}
