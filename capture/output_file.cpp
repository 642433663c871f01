#include "capture/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

OutputFile::OutputFile(std::string path)
    : m_path(std::move(path))
    , m_target(m_path)
{
}

OutputFile::~OutputFile() { Discard(); }

namespace {

std::string KindOf(mode_t mode)
{
    return S_ISDIR(mode) ? "a directory"
        : S_ISCHR(mode)  ? "a character device"
        : S_ISBLK(mode)  ? "a block device"
        : S_ISFIFO(mode) ? "a named pipe"
        : S_ISSOCK(mode) ? "a socket"
                         : "not a regular file";
}

}

bool OutputFile::Create()
{
    fs::path target(m_path);
    // Followed link by link rather than resolved, so that a link to a file
    // still to be made leads there too.
    for (int links = 0; links < 40; ++links) {
        struct stat link { };
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        fs::path dir = target.parent_path();
        struct statfs where { };
        // /proc's links (/dev/stdout, /proc/self/fd/1) stand for an open
        // file, not a name: a rename over the path they show would replace
        // a file that someone opened for something else, a log perhaps.
        if (statfs(dir.empty() ? "." : dir.c_str(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC) {
            m_error = "--out " + m_path
                + " is a link to an open file descriptor, not a file that the finished video can replace";
            return false;
        }
        std::error_code error;
        fs::path to = fs::read_symlink(target, error);
        if (error)
            break;
        target = to.is_absolute() ? to : dir / to;
    }
    if (target.filename().empty()) {
        m_error = m_path + " names no file";
        return false;
    }
    // What a new file gets from open(), as ffmpeg would have made it.
    mode_t mask = umask(0);
    umask(mask);
    m_mode = 0666 & ~mask;
    struct stat old { };
    if (stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            m_error
                = "--out " + m_path + " is " + KindOf(old.st_mode) + ", not a file that the finished video can replace";
            return false;
        }
        // A new file, so none of the old one's rights (set-user-ID, execute)
        // carry over; but an old file kept from others stays so.
        m_mode &= old.st_mode;
    } else if (errno != ENOENT) {
        m_error = "cannot write " + m_path + ": " + std::strerror(errno);
        return false;
    }
    m_target = target.string();
    // Beside the target, so that the rename stays within one file system;
    // hidden, and unique like any mkstemp name. Short, so that it fits
    // wherever the target's own name does. ffmpeg is told the format, the
    // suffix is for people.
    std::string pattern = (target.parent_path() / ".sfd-capture-XXXXXX.mp4").string();
    int fd = mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        m_error = "cannot make a temporary file beside " + m_path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    m_temporary = pattern;
    return true;
}

bool OutputFile::Commit()
{
    int fd = open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat written { };
    bool ok = fd >= 0 && fstat(fd, &written) == 0;
    if (ok && written.st_size == 0) {
        close(fd);
        m_error = "ffmpeg wrote no video";
        return false;
    }
    // The permissions are a courtesy that some file systems (FAT) refuse.
    if (ok)
        (void)!fchmod(fd, m_mode);
    // On disk before it takes the old file's name, lest a crash leave an
    // empty file there.
    ok = ok && fsync(fd) == 0;
    int failure = errno;
    if (fd >= 0)
        close(fd);
    if (ok && rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        m_error = "cannot write " + m_path + ": " + std::strerror(failure);
        return false;
    }
    m_temporary.clear();
    fs::path dir = fs::path(m_target).parent_path();
    int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
    return true;
}

void OutputFile::Discard()
{
    if (m_temporary.empty())
        return;
    unlink(m_temporary.c_str());
    m_temporary.clear();
}

std::string OutputFile::Untouched() const
{
    struct stat old { };
    return m_path + (lstat(m_path.c_str(), &old) == 0 ? " is unchanged" : " was not written");
}
