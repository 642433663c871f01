#include "core/system.h"

#include "core/exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

std::string GetCurrentDir()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            throw Exception(std::string("Cannot read the current directory: ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

void OpenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, as those below are open.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void KeepLibraryNotesOffStderr()
{
    // Debug output that someone asked a library for is kept.
    if (std::getenv("WAYLAND_DEBUG"))
        return;
    // The C library's streams are plain variables that may be set.
    if (FILE* null = std::fopen("/dev/null", "we"))
        stderr = null;
}

void SayOnStderr(const std::string& line)
{
    std::string whole = line;
    if (whole.empty() || whole.back() != '\n')
        whole += '\n';
    std::size_t done = 0;
    while (done < whole.size()) {
        ssize_t n = write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}
