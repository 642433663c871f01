#include "media/music_file.h"

#include "core/scope_exit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The track read from a POSIX system's files.

namespace {

[[noreturn]] void Fail(MusicFault fault, const std::string& path, const std::string& detail = {})
{
    throw MusicError(MusicSentence(fault, path, detail));
}

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

[[noreturn]] void FailWithErrno(int error, const std::string& path)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        Fail(MusicFault::Missing, path);
    case EACCES:
    case EPERM:
        Fail(MusicFault::Unreadable, path);
    case ELOOP:
        Fail(MusicFault::NotRegular, path, "a loop of symbolic links");
    default:
        Fail(MusicFault::Unopenable, path, std::strerror(error));
    }
}

}

MusicFile ReadMusicFile(const std::string& path)
{
    // The kind is looked at before opening: opening a device may do
    // something (a tape rewinds), and a FIFO's writer may never come.
    struct stat info { };
    if (stat(path.c_str(), &info) != 0)
        FailWithErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        Fail(MusicFault::NotRegular, path, KindOf(info.st_mode));

    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        FailWithErrno(errno, path);
    ScopeExit closing([fd] { close(fd); });
    // The path may have been swapped for something else in between.
    if (fstat(fd, &info) != 0)
        FailWithErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        Fail(MusicFault::NotRegular, path, KindOf(info.st_mode));
    return ReadOpenMusicFile(
        std::uintmax_t(info.st_size),
        [&](std::span<unsigned char> room) {
            while (true) {
                ssize_t got = read(fd, room.data(), room.size());
                if (got >= 0)
                    return std::size_t(got);
                if (errno != EINTR)
                    FailWithErrno(errno, path);
            }
        },
        path);
}
