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

bool Accepts(const fs::path& socket_path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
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
    std::ofstream(ClientConfig()) << "autospawn = no\n";

    Launch launch;
    launch.argv = { options.executable.string(), "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--log-target=file:" + Log().string(), std::string("--log-level=") + (options.debug_log ? "debug" : "notice"),
        "--log-time=1", "-L", "module-native-protocol-unix socket=" + m_socket.string() + " auth-anonymous=1", "-L",
        std::string("module-null-sink sink_name=") + kSink };
    launch.env = { { "HOME", (m_dir / "home").string() }, { "XDG_RUNTIME_DIR", (m_dir / "runtime").string() },
        { "PULSE_RUNTIME_PATH", (m_dir / "runtime").string() }, { "PULSE_STATE_PATH", (m_dir / "state").string() },
        { "PULSE_CLIENTCONFIG", ClientConfig().string() }, { "PULSE_SERVER", std::nullopt } };
    launch.out = m_dir / "pulse.out";
    launch.err = launch.out;
    launch.grace = 2s;
    m_child = std::make_unique<Child>(std::move(launch));

    auto deadline = SteadyClock::now() + options.start_timeout;
    while (!Accepts(m_socket)) {
        if (!m_child->Running())
            throw std::runtime_error("pulseaudio ended at start (see " + (m_dir / "pulse.out").string() + ")");
        if (SteadyClock::now() > deadline)
            throw std::runtime_error("pulseaudio did not open its socket");
        std::this_thread::sleep_for(20ms);
    }
}

PulseServer::~PulseServer() { Continue(); }

std::vector<std::pair<std::string, std::optional<std::string>>> PulseServer::ClientEnvironment() const
{
    return { { "PULSE_SERVER", Address() }, { "PULSE_CLIENTCONFIG", ClientConfig().string() } };
}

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
            counted += std::max(ends - 1, 0);
            ends = 0;
        } else if (line.find("end of underrun") != std::string::npos)
            ++ends;
    }
    return counted + std::max(ends - 1, 0);
}

} // namespace support
