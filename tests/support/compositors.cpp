#include "support/compositors.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace support {

std::optional<Identity> UnprivilegedIdentity(const fs::path& setpriv)
{
    if (geteuid() != 0)
        return Identity { {}, geteuid(), getegid() };
    const passwd* user = getpwnam("nobody");
    const group* group = getgrnam("nogroup");
    if (setpriv.empty() || !user || !group)
        return std::nullopt;
    // A change of user clears the parent-death signal that Child sets, so
    // setpriv sets it again: nothing outlives a caller that dies.
    return Identity { { setpriv.string(), "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--pdeathsig", "KILL",
                          "--" },
        user->pw_uid, group->gr_gid };
}

namespace {

// Made for the identity: nobody must write where it runs.
void MakeOwnedDirectory(const fs::path& path, fs::perms perms, const Identity& identity)
{
    fs::create_directories(path);
    fs::permissions(path, perms);
    if (chown(path.c_str(), identity.uid, identity.gid) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " over");
}

std::string Number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

Compositor::Compositor(const fs::path& parent, const std::string& name, Identity identity)
    : m_identity(std::move(identity))
{
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed in " + parent.string());
    m_dir = pattern;
    m_runtime = m_dir / "runtime";
    m_log = m_dir / (name + ".log");
    try {
        // Its clients, run as the same user, reach their files through it.
        MakeOwnedDirectory(m_dir, fs::perms(0755), m_identity);
        // A runtime directory is the user's alone.
        MakeOwnedDirectory(m_runtime, fs::perms::owner_all, m_identity);
    } catch (...) {
        std::error_code error;
        fs::remove_all(m_dir, error);
        throw;
    }
}

Compositor::~Compositor()
{
    // The group goes first: a compositor may still write into its directory.
    m_child.reset();
    std::error_code error;
    fs::remove_all(m_dir, error);
}

std::string Compositor::Log() const { return ReadWholeFile(m_log); }

void Compositor::Start(Launch launch)
{
    launch.argv.insert(launch.argv.begin(), m_identity.prefix.begin(), m_identity.prefix.end());
    launch.out = m_log;
    launch.err = m_log;
    launch.grace = 3s;
    // Nothing of the caller's session: its bus, its configuration.
    launch.drop.push_back("DBUS_SESSION_BUS_ADDRESS=");
    launch.drop.push_back("XDG_");
    launch.drop.push_back("SWAYSOCK=");
    launch.env.push_back({ "XDG_RUNTIME_DIR", m_runtime.string() });
    launch.env.push_back({ "HOME", m_dir.string() });
    m_child = std::make_unique<Child>(std::move(launch));
}

void Compositor::WaitForSocket(SteadyClock::duration timeout, const std::string& what)
{
    auto deadline = SteadyClock::now() + timeout;
    while (m_socket.empty() || !fs::exists(m_runtime / m_socket)) {
        if (!m_child->Running()) {
            // A compositor that ends before it listens cannot run here.
            throw CompositorUnavailable(what + " ended before it listened (" + DescribeStatus(m_child->Wait(0s))
                + "): " + Log().substr(0, 2000));
        }
        if (SteadyClock::now() >= deadline)
            throw std::runtime_error(what + " did not listen within the time: " + Log().substr(0, 2000));
        std::this_thread::sleep_for(20ms);
    }
}

Launch Compositor::Client(std::vector<std::string> argv, Environment env) const
{
    Launch launch;
    launch.argv = m_identity.prefix;
    launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
    launch.drop.push_back("DBUS_SESSION_BUS_ADDRESS=");
    launch.drop.push_back("XDG_");
    launch.drop.push_back("SWAYSOCK=");
    launch.env = { { "WAYLAND_DISPLAY", m_socket }, { "XDG_RUNTIME_DIR", m_runtime.string() } };
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    return launch;
}

RunResult Compositor::RunClient(std::vector<std::string> argv, SteadyClock::duration timeout) const
{
    return RunToEnd(Client(std::move(argv)), timeout);
}

Sway::Sway(const SwayOptions& options)
    : Compositor(options.dir, "sway", options.identity)
{
    fs::path config = m_dir / "config";
    {
        std::ofstream out(config);
        for (std::size_t i = 0; i < options.outputs.size(); ++i) {
            const SwayOutput& output = options.outputs[i];
            out << "output HEADLESS-" << i + 1 << " mode " << output.width << "x" << output.height << " scale "
                << Number(output.scale) << "\n";
        }
        out << "default_border none\n"
               "default_floating_border normal\n"
               "xwayland disable\n"
               "focus_follows_mouse no\n";
    }
    if (!fs::exists(options.executable))
        throw CompositorUnavailable("no sway at " + options.executable.string());
    Launch launch;
    launch.argv = { options.executable.string(), "--config", config.string() };
    launch.env = { { "WLR_BACKENDS", "headless" }, { "WLR_RENDERER", "pixman" }, { "WLR_LIBINPUT_NO_DEVICES", "1" },
        { "WLR_HEADLESS_OUTPUTS", std::to_string(options.outputs.size()) } };
    Start(std::move(launch));

    // sway names its socket itself (wayland-N) and makes the IPC socket
    // once it listens on both.
    auto deadline = SteadyClock::now() + options.start_timeout;
    while (m_socket.empty() || IpcSocket().empty()) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_runtime, error)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket())
                m_socket = name;
        }
        if (!m_child->Running())
            throw CompositorUnavailable(
                "sway ended before it listened (" + DescribeStatus(m_child->Wait(0s)) + "): " + Log().substr(0, 2000));
        if (SteadyClock::now() >= deadline)
            throw std::runtime_error("sway did not listen within the time: " + Log().substr(0, 2000));
        std::this_thread::sleep_for(20ms);
    }
}

fs::path Sway::IpcSocket() const
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_runtime, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("sway-ipc.") && entry.is_socket())
            return entry.path();
    }
    return {};
}

RunResult Sway::Message(const fs::path& swaymsg, std::vector<std::string> args) const
{
    std::vector<std::string> argv = { swaymsg.string(), "--socket", IpcSocket().string() };
    argv.insert(argv.end(), args.begin(), args.end());
    return RunClient(std::move(argv));
}

namespace {

// Root runs the compositors that allow it as itself.
Identity Caller() { return { {}, geteuid(), getegid() }; }

} // namespace

Kwin::Kwin(const KwinOptions& options)
    : Compositor(options.dir, "kwin", Caller())
{
    m_socket = "sfd-kwin";
    fs::path copy = m_dir / "kwin_wayland";
    std::error_code error;
    if (!fs::copy_file(options.executable, copy, error))
        throw CompositorUnavailable("no kwin_wayland to copy at " + options.executable.string());
    if (!fs::exists(options.dbus_run_session))
        throw CompositorUnavailable("no dbus-run-session at " + options.dbus_run_session.string());
    // Its window is the output at the scale; the size it is told is logical.
    // A shell between the session and kwin tells the session's address.
    m_bus_file = m_dir / "bus";
    Launch launch;
    launch.argv = { options.dbus_run_session.string(), "--", "/bin/sh", "-c",
        "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\" && exec \"$@\"", m_bus_file.string(), copy.string(),
        "--x11-display", options.x_display, "--socket", m_socket, "--width",
        std::to_string(int(std::lround(options.width / options.scale))), "--height",
        std::to_string(int(std::lround(options.height / options.scale))), "--scale", Number(options.scale),
        "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities" };
    launch.env = { { "DISPLAY", options.x_display }, { "KWIN_COMPOSE", "Q" } };
    Start(std::move(launch));
    WaitForSocket(options.start_timeout, "kwin_wayland");
}

std::vector<std::string> Kwin::RunScript(
    const fs::path& dbus_send, const std::string& code, std::size_t lines, SteadyClock::duration timeout)
{
    // Each script prints behind a mark of its own, in kwin's log.
    std::string name = "sfd-script-" + std::to_string(++m_scripts);
    fs::path file = m_dir / (name + ".js");
    std::ofstream(file) << "function say(text) { print(\"" << name << " \" + text); }\n" << code << "\n";
    std::string bus = ReadWholeFile(m_bus_file);
    auto call = [&](const std::string& path, const std::string& method, std::vector<std::string> args) {
        Launch launch;
        launch.argv = { dbus_send.string(), "--session", "--print-reply", "--dest=org.kde.KWin", path, method };
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = { { "DBUS_SESSION_BUS_ADDRESS", bus } };
        return RunToEnd(std::move(launch), 10s).code;
    };
    std::vector<std::string> printed;
    if (bus.empty()
        || call("/Scripting", "org.kde.kwin.Scripting.loadScript", { "string:" + file.string(), "string:" + name }) != 0
        || call("/Scripting", "org.kde.kwin.Scripting.start", {}) != 0)
        return printed;
    auto deadline = SteadyClock::now() + timeout;
    const std::string mark = "js: " + name + " ";
    while (printed.size() < lines && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        printed.clear();
        std::istringstream log(Log());
        for (std::string line; std::getline(log, line);) {
            if (line.starts_with(mark))
                printed.push_back(line.substr(mark.size()));
        }
    }
    call("/Scripting", "org.kde.kwin.Scripting.unloadScript", { "string:" + name });
    return printed;
}

Mutter::Mutter(const MutterOptions& options)
    : Compositor(options.dir, "mutter", Caller())
{
    m_socket = "sfd-mutter";
    if (!fs::exists(options.executable))
        throw CompositorUnavailable("no mutter at " + options.executable.string());
    if (!fs::exists(options.dbus_run_session))
        throw CompositorUnavailable("no dbus-run-session at " + options.dbus_run_session.string());
    Launch launch;
    launch.argv = { options.dbus_run_session.string(), "--", options.executable.string(), "--nested", "--wayland",
        "--no-x11", "--wayland-display", m_socket };
    // The dummy monitor's mode is in device pixels; the window on the X
    // server is that size, whatever the scale.
    launch.env = { { "DISPLAY", options.x_display },
        { "MUTTER_DEBUG_DUMMY_MODE_SPECS", std::to_string(options.width) + "x" + std::to_string(options.height) },
        { "MUTTER_DEBUG_DUMMY_MONITOR_SCALES", std::to_string(options.scale) }, { "GSETTINGS_BACKEND", "memory" },
        { "NO_AT_BRIDGE", "1" } };
    Start(std::move(launch));
    WaitForSocket(options.start_timeout, "mutter");
}

} // namespace support
