#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of the program's timing trace: "<event> <label> <t> <a> <b>",
// times in CLOCK_MONOTONIC microseconds.
struct TraceRecord {
    std::string event;
    std::string label;
    std::int64_t t { 0 };
    std::int64_t a { 0 };
    std::int64_t b { 0 };
};

class TraceLog {
public:
    // Reads the whole file; a torn last line (the program still writing) is
    // left out.
    static TraceLog Read(const std::filesystem::path& path);

    const std::vector<TraceRecord>& Events() const { return m_events; }
    // The first event of that kind (and label, unless empty) at or after
    // `from` on the trace clock.
    const TraceRecord* First(std::string_view event, std::string_view label = {}, std::int64_t from = INT64_MIN) const;
    std::vector<const TraceRecord*> All(std::string_view event, std::string_view label = {}) const;

private:
    std::vector<TraceRecord> m_events;
};

// A cue timer that the sequence start switched on, with its interval.
struct SequenceCue {
    std::string timer;
    std::int64_t interval_ms;
};

// The program's own timeline, as its trace recorded it: every timer started
// in Timer6's first tick (up to the next tick or paint), with the interval
// it was started with.
std::vector<SequenceCue> SequenceCues(const TraceLog& trace);
