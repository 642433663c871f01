#pragma once

#include <string>
#include <string_view>

// The program's text is UTF-8; Windows' own calls take and give UTF-16.
// Only the Windows edition builds these.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
