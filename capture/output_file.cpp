#include "capture/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

OutputFile::OutputFile(std::string path)
    : m_path(std::move(path))
    , m_target(m_path)
{
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create()
{
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(m_path, error))) {
        fs::path target = fs::canonical(m_path, error);
        if (!error)
            m_target = target.string();
    }
    struct stat old { };
    if (stat(m_target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            m_error = m_path + " is not a regular file";
            return false;
        }
        m_mode = old.st_mode & 07777;
    } else {
        // What a new file gets from open(), as ffmpeg would have made it.
        mode_t mask = umask(0);
        umask(mask);
        m_mode = 0666 & ~mask;
    }
    fs::path target(m_target);
    if (target.filename().empty()) {
        m_error = m_path + " names no file";
        return false;
    }
    // Beside the target, so that the rename stays within one file system;
    // hidden, and unique like any mkstemp name. ffmpeg is told the format,
    // the suffix is for people.
    std::string name = target.stem().string();
    name.insert(0, 1, '.');
    name += "-XXXXXX.mp4";
    std::string pattern = (target.parent_path() / name).string();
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
