/*
 * Brings up private sound servers, either PulseAudio or PipeWire with wireplumber and
 * pipewire-pulse, with their state, configuration and sockets under one directory. Both
 * constructors write the configuration, start the daemons as Child guards and poll until the
 * server is usable, throwing when a daemon ends or the time runs out. Clients find the server
 * through the variables that ClientEnvironment gives. CountUnderruns stands apart: it reads a
 * finished log and counts the gaps in playback.
 */
#include "support/pulse.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace support {

namespace {

// Connects instead of looking for the file, since a socket's file appears before anything listens
// on it.
bool Accepts(const fs::path& socket_path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux, the final zero included, so the directory's path has to
    // leave room for the socket's name.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

PulseServer::PulseServer(const PulseOptions& options)
    : m_dir(options.dir)
    , m_socket(options.dir / "native")
{
    fs::create_directories(m_dir / "home");
    fs::create_directories(m_dir / "runtime");
    fs::permissions(m_dir / "runtime", fs::perms::owner_all);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // daemon starts. "autospawn = no" keeps clients from starting a daemon of their own when this
    // one is gone.
    std::ofstream(ClientConfig()) << "autospawn = no\n";

    Launch launch;
    // -n leaves out the default startup script, so the modules loaded at start are those named
    // with -L. --daemonize=no keeps the daemon in the process that m_child watches, and
    // --exit-idle-time=-1 keeps it up without clients.
    launch.argv = { options.executable.string(), "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--log-target=file:" + Log().string(), std::string("--log-level=") + (options.debug_log ? "debug" : "notice"),
        "--log-time=1", "-L", "module-native-protocol-unix socket=" + m_socket.string() + " auth-anonymous=1", "-L",
        std::string("module-null-sink sink_name=") + kSink };
    if (options.anchor_sink)
        launch.argv.insert(launch.argv.end(), { "-L", std::string("module-null-sink sink_name=") + kAnchorSink });
    launch.env = { { "HOME", (m_dir / "home").string() }, { "XDG_RUNTIME_DIR", (m_dir / "runtime").string() },
        { "PULSE_RUNTIME_PATH", (m_dir / "runtime").string() }, { "PULSE_STATE_PATH", (m_dir / "state").string() },
        { "PULSE_CLIENTCONFIG", ClientConfig().string() }, { "PULSE_SERVER", std::nullopt } };
    launch.out = m_dir / "pulse.out";
    launch.err = launch.out;
    launch.grace = 2s;
    m_child = std::make_unique<Child>(std::move(launch));

    auto deadline = SteadyClock::now() + options.start_timeout;
    // The child is checked before the deadline, so a daemon that died is reported as such and not
    // as a timeout.
    while (!Accepts(m_socket)) {
        if (!m_child->Running())
            throw std::runtime_error("pulseaudio ended at start (see " + (m_dir / "pulse.out").string() + ")");
        if (SteadyClock::now() > deadline)
            throw std::runtime_error("pulseaudio did not open its socket");
        std::this_thread::sleep_for(20ms);
    }
}

// Members are destroyed after this body, so m_child still exists while Continue runs.
PulseServer::~PulseServer() { Continue(); }

Environment PulseServer::ClientEnvironment() const
{
    return { { "PULSE_SERVER", Address() }, { "PULSE_CLIENTCONFIG", ClientConfig().string() } };
}

namespace {

// The null sink, made by the daemon itself as a desktop's configuration
// would make one; it lingers without a client.
constexpr const char* kNullSinkConfig = R"(context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "sfd_null"
            node.description = "sfd null sink"
            media.class      = "Audio/Sink"
            audio.position   = [ FL FR ]
            object.linger    = true
            priority.session = 2000
            priority.driver  = 2000
        }
    }
]
)";

} // namespace

PipeWireOptions InstalledPipeWire(const fs::path& dir)
{
    return { .pipewire = PIPEWIRE_EXECUTABLE,
        .wireplumber = WIREPLUMBER_EXECUTABLE,
        .pipewire_pulse = PIPEWIRE_PULSE_EXECUTABLE,
        .dbus_daemon = DBUS_DAEMON_EXECUTABLE,
        .pactl = PACTL_EXECUTABLE,
        .dir = dir };
}

// Gives the first program that cannot be executed, or nothing when all five can. An empty path has
// no file name to show, hence "a program".
std::optional<std::string> PipeWireServer::Missing(const PipeWireOptions& options)
{
    for (const fs::path& program :
        { options.pipewire, options.wireplumber, options.pipewire_pulse, options.dbus_daemon, options.pactl }) {
        if (program.empty() || access(program.c_str(), X_OK) != 0)
            return program.empty() ? std::string("a program") : program.filename().string();
    }
    return std::nullopt;
}

PipeWireServer::PipeWireServer(const PipeWireOptions& options)
    : m_dir(options.dir)
{
    if (auto missing = Missing(options))
        throw std::runtime_error(*missing + " is not installed");
    for (const char* sub : { "home", "runtime", "config/pipewire/pipewire.conf.d", "state" })
        fs::create_directories(m_dir / sub);
    fs::permissions(m_dir / "runtime", fs::perms::owner_all);
    // PipeWire merges the fragments in pipewire.conf.d into its main configuration, so the sink is
    // added without replacing the rest. XDG_CONFIG_HOME in m_env leads it here.
    std::ofstream(m_dir / "config/pipewire/pipewire.conf.d/sfd-null-sink.conf") << kNullSinkConfig;
    std::ofstream(m_dir / "client.conf") << "autospawn = no\n";
    std::string bus = "unix:path=" + (m_dir / "runtime" / "bus").string();
    // Filled before the first launch, because the bus and every Start call take their environment
    // from it.
    m_env = { { "HOME", (m_dir / "home").string() }, { "XDG_RUNTIME_DIR", (m_dir / "runtime").string() },
        { "PIPEWIRE_RUNTIME_DIR", (m_dir / "runtime").string() }, { "XDG_CONFIG_HOME", (m_dir / "config").string() },
        { "XDG_STATE_HOME", (m_dir / "state").string() }, { "DBUS_SESSION_BUS_ADDRESS", bus },
        { "PIPEWIRE_REMOTE", std::nullopt }, { "PULSE_SERVER", std::nullopt },
        { "PULSE_CLIENTCONFIG", (m_dir / "client.conf").string() } };

    Launch launch;
    launch.argv = { options.dbus_daemon.string(), "--session", "--nofork", "--nopidfile", "--address=" + bus };
    launch.env = m_env;
    launch.out = m_dir / "dbus.log";
    launch.err = launch.out;
    // The bus goes first, then pipewire, then the two that connect to it. Nothing waits in
    // between; the loop below is what finds out whether they came up together. The bus has no
    // grace set, so it is ended with SIGKILL at once.
    m_bus = std::make_unique<Child>(std::move(launch));
    m_pipewire = Start(options.pipewire, "pipewire");
    m_session = Start(options.wireplumber, "wireplumber");
    m_pulse = Start(options.pipewire_pulse, "pipewire-pulse");

    // The sink is there and wireplumber has made it the default, so that a
    // new stream is linked to it.
    auto deadline = SteadyClock::now() + options.start_timeout;
    for (;;) {
        Launch info;
        info.argv = { options.pactl.string(), "--server=" + Address(), "info" };
        info.env = ClientEnvironment();
        RunResult result = RunToEnd(std::move(info), 5s);
        // The newline makes the whole name match: a default sink called sfd_null2 would not pass.
        // A pactl that fails or takes over 5 s counts as not ready yet.
        if (result.code == 0 && result.out.find("Default Sink: sfd_null\n") != std::string::npos)
            break;
        for (Child* child : { m_bus.get(), m_pipewire.get(), m_session.get(), m_pulse.get() }) {
            if (!child->Running())
                throw std::runtime_error("PipeWire ended at start:\n" + Logs());
        }
        if (SteadyClock::now() > deadline)
            throw std::runtime_error("PipeWire's null sink did not become the default one:\n" + Logs());
        std::this_thread::sleep_for(50ms);
    }
}

PipeWireServer::~PipeWireServer() = default;

// The log is named after `name`, and Logs looks for the same names, so a daemon added here has to
// be added there too.
std::unique_ptr<Child> PipeWireServer::Start(const fs::path& executable, const std::string& name)
{
    Launch launch;
    launch.argv = { executable.string() };
    launch.env = m_env;
    launch.out = m_dir / (name + ".log");
    launch.err = launch.out;
    launch.grace = 2s;
    return std::make_unique<Child>(std::move(launch));
}

Environment PipeWireServer::ClientEnvironment() const
{
    return { { "PULSE_SERVER", Address() }, { "PULSE_CLIENTCONFIG", (m_dir / "client.conf").string() },
        { "XDG_RUNTIME_DIR", (m_dir / "runtime").string() }, { "PIPEWIRE_RUNTIME_DIR", (m_dir / "runtime").string() },
        { "PIPEWIRE_REMOTE", std::nullopt } };
}

std::string PipeWireServer::Logs() const
{
    std::string text;
    for (const char* name : { "pipewire", "wireplumber", "pipewire-pulse", "dbus" }) {
        std::string log = ReadWholeFile(m_dir / (std::string(name) + ".log"));
        // Keeps the end of a long log, where the cause of a failure tends to be: of 4000 bytes,
        // those from 2500 on.
        if (log.size() > 1500)
            log = log.substr(log.size() - 1500);
        text += std::string("--- ") + name + ":\n" + log;
    }
    return text;
}

// An end of underrun counts towards the stream created last before it, so the result holds for
// streams that play one after another. A log that cannot be opened gives 0.
int CountUnderruns(const fs::path& log)
{
    // A playback stream starts dry and fills with its first data; each
    // time it runs dry while playing and its client catches up again,
    // protocol-native logs another "end of underrun" (the stream going dry
    // when its client leaves has none). So every such line of a stream
    // after its first is a gap heard as silence.
    std::ifstream in(log);
    std::string line;
    int ends = 0;
    int counted = 0;
    while (std::getline(in, line)) {
        if (line.find("Created input") != std::string::npos) {
            // Closes the account of the stream before. One with three ends adds 2; one with none
            // adds 0, where the bare subtraction would take 1 away.
            counted += std::max(ends - 1, 0);
            ends = 0;
        } else if (line.find("end of underrun") != std::string::npos)
            ++ends;
    }
    // No "Created input" follows the last stream, so its ends are added here.
    return counted + std::max(ends - 1, 0);
}

} // namespace support
