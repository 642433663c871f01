#include "system.h"

#include "exception.h"

#include <cerrno>
#include <cstring>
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
