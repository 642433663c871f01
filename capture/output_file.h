#pragma once

// The video file: written under a hidden temporary name in the directory of
// its final one, and renamed over that only once complete, so that a capture
// that fails or is stopped leaves whatever stood there before.

#include <string>
#include <sys/types.h>

class OutputFile {
public:
    explicit OutputFile(std::string path);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file, empty; false (with Error()) when it cannot,
    // or when the path names something that a rename would not replace
    // whole: a directory, a device, a pipe, an open file's descriptor.
    bool Create();
    const std::string& TemporaryPath() const { return m_temporary; }
    // Puts the finished file in place: on disk first, then renamed over the
    // old one. It has a new file's permissions, less those the old one
    // withheld.
    bool Commit();
    void Discard();
    // "FILE is unchanged" or "FILE was not written", for a failure's message.
    std::string Untouched() const;
    const std::string& Error() const { return m_error; }

private:
    std::string m_path;
    // Where the file is written and renamed to: a symbolic link at the path is
    // followed, as a write through it would have been.
    std::string m_target;
    std::string m_temporary;
    mode_t m_mode { 0 };
    std::string m_error;
};
