#include "bench/trace_log.h"

#include <algorithm>
#include <fstream>
#include <sstream>

TraceLog TraceLog::Read(const std::filesystem::path& path)
{
    TraceLog log;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof())
            break; // no newline yet: still being written
        std::istringstream fields(line);
        TraceRecord e;
        if (fields >> e.event >> e.label >> e.t >> e.a >> e.b)
            log.m_events.push_back(std::move(e));
    }
    return log;
}

const TraceRecord* TraceLog::First(std::string_view event, std::string_view label, std::int64_t from) const
{
    for (const auto& e : m_events) {
        if (e.event == event && (label.empty() || e.label == label) && e.t >= from)
            return &e;
    }
    return nullptr;
}

std::vector<const TraceRecord*> TraceLog::All(std::string_view event, std::string_view label) const
{
    std::vector<const TraceRecord*> found;
    for (const auto& e : m_events) {
        if (e.event == event && (label.empty() || e.label == label))
            found.push_back(&e);
    }
    return found;
}

std::vector<SequenceCue> SequenceCues(const TraceLog& trace)
{
    std::vector<SequenceCue> cues;
    const auto& events = trace.Events();
    auto at = std::find_if(
        events.begin(), events.end(), [](const TraceRecord& e) { return e.event == "tick" && e.label == "Timer6"; });
    if (at == events.end())
        return cues;
    for (++at; at != events.end() && at->event != "tick" && at->event != "paint"; ++at) {
        if (at->event == "start")
            cues.push_back({ at->label, at->a });
    }
    return cues;
}
