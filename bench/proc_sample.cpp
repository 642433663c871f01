/*
 * Reads one process's CPU time and memory from /proc, stamped with the time just before the reads;
 * an unreadable or malformed stat line gives no sample, while missing memory lines leave zeros.
 */
#include "bench/proc_sample.h"

#include "support/process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

std::optional<ProcSample> SampleProcess(pid_t pid)
{
    ProcSample sample;
    sample.t_us = support::MonotonicMicros();
    std::string base = "/proc/" + std::to_string(pid);

    std::ifstream stat_file(base + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat))
        return std::nullopt;
    // The command name may hold spaces; the fields after it are plain.
    auto paren = stat.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(paren + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name are fields 1 and 2; utime and stime are 14
    // and 15, in clock ticks: 250 + 50 at 100 per second is 3.0 s.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15)
            stime = std::stoull(field);
    }
    sample.cpu_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));

    std::ifstream status_file(base + "/status");
    std::string line;
    while (std::getline(status_file, line)) {
        std::istringstream words(line);
        std::string key;
        double kb = 0;
        words >> key >> kb;
        if (key == "VmRSS:")
            sample.rss_mb = kb / 1024.0;
        else if (key == "VmHWM:")
            sample.hwm_mb = kb / 1024.0;
    }
    return sample;
}
