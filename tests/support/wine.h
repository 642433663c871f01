#pragma once

#include "support/process.h"

#include <string>
#include <vector>

namespace support {

struct WineOptions {
    std::string wineboot, wineserver; // to make the prefix and keep its server
    fs::path prefix; // made with wineboot where it holds none, then kept
    std::string display; // the X server Wine's windows go to
    Environment env; // more for every Wine process (a sound server's client settings)
};

// A Wine prefix and its server, for the Windows edition's runs in one
// process: the prefix is made once (wineboot takes a quarter of a minute)
// and kept; one server serves every run, so that Wine's services start
// once, and ends with the guard, with every process of the prefix.
class WineMachine {
public:
    explicit WineMachine(WineOptions options);
    ~WineMachine();
    WineMachine(const WineMachine&) = delete;
    WineMachine& operator=(const WineMachine&) = delete;

    // How to start `argv` (argv[0]: wine, wineboot, ...) in the prefix, on
    // the display, with nothing of the caller's Wine or sound settings.
    Launch WineLaunch(std::vector<std::string> argv) const;

private:
    WineOptions m_options;
};

}
