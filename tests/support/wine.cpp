#include "support/wine.h"

#include <stdexcept>

namespace support {

WineMachine::WineMachine(WineOptions options)
    : m_options(std::move(options))
{
    fs::create_directories(m_options.prefix);
    if (!fs::exists(m_options.prefix / "system.reg")) {
        auto made = RunToEnd(WineLaunch({ m_options.wineboot, "-i" }), std::chrono::minutes(3));
        if (made.code != 0)
            throw std::runtime_error("wineboot -i failed: " + made.err);
    }
    RunToEnd(WineLaunch({ m_options.wineserver, "-p" }), 30s);
}

WineMachine::~WineMachine() { RunToEnd(WineLaunch({ m_options.wineserver, "-k" }), 30s); }

Launch WineMachine::WineLaunch(std::vector<std::string> argv) const
{
    Launch launch;
    launch.argv = std::move(argv);
    launch.drop.push_back("WINE");
    launch.drop.push_back("PULSE_");
    launch.env
        = { { "DISPLAY", m_options.display }, { "WINEPREFIX", m_options.prefix.string() }, { "WINEDEBUG", "-all" },
              // No Mono and no Gecko to offer to install, no menu entries.
              { "WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d" },
              // Wine's device drivers ask D-Bus for disks; without a session bus
              // libdbus would start one through dbus-launch, which outlives the
              // run.
              { "DBUS_SESSION_BUS_ADDRESS", "disabled:" } };
    launch.env.insert(launch.env.end(), m_options.env.begin(), m_options.env.end());
    return launch;
}

}
