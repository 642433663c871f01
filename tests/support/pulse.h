#pragma once

#include "support/process.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

// A private sound server that clients reach through the PulseAudio
// protocol.
class SoundServer {
public:
    virtual ~SoundServer() = default;
    // For PULSE_SERVER and parec's --server.
    virtual std::string Address() const = 0;
    // What a client of this server needs in its environment.
    virtual Environment ClientEnvironment() const = 0;
};

struct PulseOptions {
    fs::path executable; // pulseaudio
    fs::path dir; // its home, runtime directory and socket; made if missing
    bool debug_log { false }; // the daemon's log at debug level, for underruns
    bool anchor_sink { false }; // a second null sink, for another client beside the one under test
    SteadyClock::duration start_timeout { 10s };
};

// A private PulseAudio daemon: its own home and runtime directory, one
// unix socket, a null sink "sfd_null", no autospawn, never idle-exiting.
// As root it runs with a warning. Ended with the guard.
class PulseServer : public SoundServer {
public:
    explicit PulseServer(const PulseOptions& options);
    // A stopped daemon answers nothing until it is continued (and is
    // continued before the guard ends it).
    ~PulseServer() override;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    void Stop() { m_child->Signal(SIGSTOP); }
    void Continue() { m_child->Signal(SIGCONT); }

    std::string Address() const override { return "unix:" + m_socket.string(); }
    static constexpr const char* kSink = "sfd_null";
    static constexpr const char* kMonitor = "sfd_null.monitor";
    static constexpr const char* kAnchorSink = "sfd_anchor";
    static constexpr const char* kAnchorMonitor = "sfd_anchor.monitor";
    fs::path Log() const { return m_dir / "pulse.log"; }
    Environment ClientEnvironment() const override;
    // The client configuration that forbids autospawn, also for clients
    // that must find no server.
    fs::path ClientConfig() const { return m_dir / "client.conf"; }

private:
    fs::path m_dir;
    fs::path m_socket;
    std::unique_ptr<Child> m_child;
};

struct PipeWireOptions {
    fs::path pipewire; // the daemon
    fs::path wireplumber; // its session manager, which links streams to the sink
    fs::path pipewire_pulse; // its PulseAudio server
    fs::path dbus_daemon; // a session bus of its own, without which wireplumber ends
    fs::path pactl; // to wait for the sink to be the default
    fs::path dir; // runtime directory, configuration, home, logs; made if missing
    SteadyClock::duration start_timeout { 15s };
};

// The programs of PipeWire's that this build found.
PipeWireOptions InstalledPipeWire(const fs::path& dir = {});

// A private PipeWire as a desktop runs it: the daemon, wireplumber and
// pipewire-pulse, on a session bus of their own, with a null sink
// "sfd_null" (48 kHz, as PipeWire's default clock) that is the default
// one, reached through the PulseAudio protocol at Address() and natively
// through ClientEnvironment()'s runtime directory. Up once the sink is the
// default one; ended with the guard.
class PipeWireServer : public SoundServer {
public:
    explicit PipeWireServer(const PipeWireOptions& options);
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    std::string Address() const override { return "unix:" + (m_dir / "runtime" / "pulse" / "native").string(); }
    // The PulseAudio and native clients' settings.
    Environment ClientEnvironment() const override;
    // The daemons' output, for a failure's message.
    std::string Logs() const;

    // Whether all of the options' programs are there, else the first missing.
    static std::optional<std::string> Missing(const PipeWireOptions& options);

private:
    std::unique_ptr<Child> Start(const fs::path& executable, const std::string& name);

    fs::path m_dir;
    Environment m_env;
    // Ended in the reverse order of their start.
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_pipewire;
    std::unique_ptr<Child> m_session;
    std::unique_ptr<Child> m_pulse;
};

// How often, by the daemon's debug log, a playback stream ran dry while it
// played and then went on: gaps of silence. Its start, before the first
// data, and its end are not counted.
int CountUnderruns(const fs::path& log);

} // namespace support
