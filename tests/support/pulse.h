#pragma once

#include "support/process.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct PulseOptions {
    fs::path executable; // pulseaudio
    fs::path dir; // its home, runtime directory and socket; made if missing
    bool debug_log { false }; // the daemon's log at debug level, for underruns
    SteadyClock::duration start_timeout { 10s };
};

// A private PulseAudio daemon: its own home and runtime directory, one
// unix socket, a null sink "sfd_null", no autospawn, never idle-exiting.
// As root it runs with a warning. Ended with the guard.
class PulseServer {
public:
    explicit PulseServer(const PulseOptions& options);
    // A stopped daemon answers nothing until it is continued (and is
    // continued before the guard ends it).
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    void Stop() { m_child->Signal(SIGSTOP); }
    void Continue() { m_child->Signal(SIGCONT); }

    // For PULSE_SERVER and parec's --server.
    std::string Address() const { return "unix:" + m_socket.string(); }
    static constexpr const char* kSink = "sfd_null";
    static constexpr const char* kMonitor = "sfd_null.monitor";
    fs::path Log() const { return m_dir / "pulse.log"; }
    // What a client of this server needs in its environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> ClientEnvironment() const;
    // The client configuration that forbids autospawn, also for clients
    // that must find no server.
    fs::path ClientConfig() const { return m_dir / "client.conf"; }

private:
    fs::path m_dir;
    fs::path m_socket;
    std::unique_ptr<Child> m_child;
};

// How often, by the daemon's debug log, a playback stream ran dry while it
// played and then went on: gaps of silence. Its start, before the first
// data, and its end are not counted.
int CountUnderruns(const fs::path& log);

} // namespace support
