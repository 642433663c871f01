#pragma once

#include "support/process.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Whom a compositor and its clients run as. sway refuses to run as root, so
// a root caller runs it, and everything that talks to it, as nobody.
struct Identity {
    std::vector<std::string> prefix; // setpriv ... --, or nothing for the caller itself
    uid_t uid { 0 };
    gid_t gid { 0 };
};

// The caller itself, or nobody (through setpriv) when the caller is root;
// nothing when root has no setpriv or no nobody to become.
std::optional<Identity> UnprivilegedIdentity(const fs::path& setpriv);

// Thrown when a compositor cannot run on this machine at all (a missing
// binary, a capability the container refuses, no renderer without a GPU),
// as against one that started and then misbehaved.
class CompositorUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What every compositor guard has: a directory of its own (its runtime
// directory, home and log), a socket in it, and its process group. The
// guard ends the group, with what the compositor started in it (its D-Bus
// daemon, its helpers), and removes the directory.
class Compositor {
public:
    virtual ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const std::string& Socket() const { return m_socket; }
    const fs::path& RuntimeDir() const { return m_runtime; }
    const fs::path& Dir() const { return m_dir; }
    const Identity& RunsAs() const { return m_identity; }
    bool Running() { return m_child && m_child->Running(); }
    std::string Log() const;
    // The process group's leader, for those who count what it leaves.
    pid_t Pid() const { return m_child ? m_child->Pid() : -1; }

    // A client of this compositor: its socket and runtime directory, run as
    // the compositor's user.
    Launch Client(std::vector<std::string> argv, Environment env = {}) const;
    // Runs a client to its end; its output caught.
    RunResult RunClient(std::vector<std::string> argv, SteadyClock::duration timeout = 10s) const;

protected:
    Compositor(const fs::path& parent, const std::string& name, Identity identity);
    void Start(Launch launch);
    // Waits for the socket; throws with the log when the compositor ends or
    // the time runs out first. An exit before the socket is `unavailable`.
    void WaitForSocket(SteadyClock::duration timeout, const std::string& what);

    fs::path m_dir;
    fs::path m_runtime;
    fs::path m_log;
    std::string m_socket;
    Identity m_identity;
    std::unique_ptr<Child> m_child;
};

struct SwayOutput {
    int width { 1920 }; // the mode, in device pixels
    int height { 1080 };
    double scale { 1 };
};

struct SwayOptions {
    fs::path executable; // sway
    fs::path dir; // the guard makes its directory inside
    Identity identity;
    std::vector<SwayOutput> outputs { SwayOutput {} };
    SteadyClock::duration start_timeout { 20s };
};

// sway on wlroots' headless backend with the pixman renderer: no GPU, no
// input devices (keys come from a virtual keyboard), HEADLESS-1... with the
// modes and scales asked for, no borders and no XWayland.
class Sway : public Compositor {
public:
    explicit Sway(const SwayOptions& options);
    // For swaymsg.
    fs::path IpcSocket() const;
    // swaymsg with these arguments, run to its end; its standard output.
    RunResult Message(const fs::path& swaymsg, std::vector<std::string> args) const;
};

struct KwinOptions {
    fs::path executable; // kwin_wayland
    fs::path dbus_run_session;
    std::string x_display; // its output is a window on this X server
    int width { 1920 }; // the output in device pixels
    int height { 1080 };
    double scale { 1 };
    fs::path dir;
    SteadyClock::duration start_timeout { 30s };
};

// kwin_wayland windowed on an X server with its QPainter compositing, under
// a D-Bus session of its own. It runs from a copy of its binary: the
// installed one carries a file capability that a container may refuse to
// execute, and the copy does not.
class Kwin : public Compositor {
public:
    explicit Kwin(const KwinOptions& options);
    // Runs a KWin script (JavaScript) through its session bus with
    // dbus-send and gives what it printed, line by line, once it printed
    // `lines` lines or the time ran out.
    std::vector<std::string> RunScript(
        const fs::path& dbus_send, const std::string& code, std::size_t lines, SteadyClock::duration timeout = 5s);

private:
    fs::path m_bus_file;
    int m_scripts { 0 };
};

struct MutterOptions {
    fs::path executable; // mutter
    fs::path dbus_run_session;
    std::string x_display; // its output is a window on this X server
    int width { 1920 }; // the monitor's mode in device pixels
    int height { 1080 };
    int scale { 1 };
    fs::path dir;
    SteadyClock::duration start_timeout { 30s };
};

// mutter nested on an X server, Wayland only (no XWayland), with one dummy
// monitor of that mode and scale, under a D-Bus session of its own and an
// in-memory settings backend.
class Mutter : public Compositor {
public:
    explicit Mutter(const MutterOptions& options);
};

} // namespace support
