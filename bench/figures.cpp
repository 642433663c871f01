#include "bench/figures.h"

#include "bench/av_check.h"
#include "bench/stats.h"
#include "sequencer/cue_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

namespace {

std::string TimerName(int number) { return "Timer" + std::to_string(number); }

// A cue due within this long before the trace's end may have been left
// out by the Escape that ended the run.
constexpr std::int64_t kReachMargin = 1000000;

// Whether that timer's cue sets a caption; some only start effects.
bool ChangesCaptions(std::string_view timer)
{
    for (const auto& cue : CueSheet()) {
        if (TimerName(cue.timer) != timer)
            continue;
        return std::any_of(cue.steps.begin(), cue.steps.end(),
            [](const CueStep& step) { return std::holds_alternative<SetCaptions>(step); });
    }
    return false;
}

// How long Timer6 runs after the sequence start: until the cue that
// switches it off.
std::optional<std::int64_t> Timer6SpanMs(const std::vector<SequenceCue>& cues)
{
    for (const auto& cue : CueSheet()) {
        for (const auto& step : cue.steps) {
            auto* off = std::get_if<SwitchOff>(&step);
            if (!off || std::find(off->timers.begin(), off->timers.end(), 6) == off->timers.end())
                continue;
            for (const auto& started : cues) {
                if (started.timer == TimerName(cue.timer))
                    return started.interval_ms;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> Ms(std::int64_t us) { return double(us) / 1000.0; }

std::function<bool(double)> Below(double limit)
{
    return [limit](double v) { return v < limit; };
}
std::function<bool(double)> AtMost(double limit)
{
    return [limit](double v) { return v <= limit; };
}
std::function<bool(double)> AtLeast(double limit)
{
    return [limit](double v) { return v >= limit; };
}
std::function<bool(double)> Near(double target, double tolerance)
{
    return [=](double v) { return std::fabs(v - target) <= tolerance; };
}

Figure Goal(std::string name, std::optional<double> value, std::string unit, std::string goal,
    std::function<bool(double)> meets, int decimals = 3)
{
    return { std::move(name), value, std::move(unit), std::move(goal), std::move(meets), decimals, true };
}

// Shown without a goal; only some of these go into the results file.
Figure Info(std::string name, std::optional<double> value, std::string unit, int decimals = 3, bool in_results = false)
{
    return { std::move(name), value, std::move(unit), "-", {}, decimals, in_results };
}

std::string Text(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Milliseconds between consecutive ticks of a timer; a restart begins a
// new run, so the pause between two runs is not a period.
std::vector<double> Periods(const TraceLog& trace, const std::string& timer)
{
    std::vector<double> periods;
    bool running = false;
    std::int64_t previous = 0;
    for (const auto& e : trace.Events()) {
        if (e.label != timer)
            continue;
        if (e.event == "start")
            running = false;
        else if (e.event == "tick") {
            if (running)
                periods.push_back(double(e.b - previous) / 1000.0);
            previous = e.b;
            running = true;
        }
    }
    return periods;
}

struct Repaints {
    std::vector<double> draw_ms;
    std::vector<double> present_ms;
};

// The paints that follow a flicker tick: those repaint the whole window.
// Ticks the loop delivers ahead of the repaint may come in between.
Repaints FlickerRepaints(const TraceLog& trace)
{
    Repaints repaints;
    bool after_flicker = false;
    for (const auto& e : trace.Events()) {
        if (e.event == "tick" && e.label == "Timer4")
            after_flicker = true;
        else if (e.event == "paint" && std::exchange(after_flicker, false)) {
            repaints.draw_ms.push_back(double(e.a) / 1000.0);
            repaints.present_ms.push_back(double(e.b) / 1000.0);
        }
    }
    return repaints;
}

struct LineTicks {
    std::vector<double> total_ms; // the lines of one handler and their present
    std::vector<double> draw_ms; // each line alone
    std::vector<double> present_ms;
    std::map<int, int> lines_per_present;
};

LineTicks LineCosts(const TraceLog& trace)
{
    LineTicks ticks;
    std::int64_t drawn_us = 0;
    int lines = 0;
    for (const auto& e : trace.Events()) {
        if (e.event == "line") {
            drawn_us += e.a;
            ++lines;
            ticks.draw_ms.push_back(double(e.a) / 1000.0);
        } else if (e.event == "linepresent" && lines > 0) {
            ticks.total_ms.push_back(double(drawn_us + e.a) / 1000.0);
            ticks.present_ms.push_back(double(e.a) / 1000.0);
            ++ticks.lines_per_present[lines];
        }
        // A handler's lines end with its present; a paint takes them along.
        if (e.event == "tick" || e.event == "paint" || e.event == "linepresent") {
            drawn_us = 0;
            lines = 0;
        }
    }
    return ticks;
}

const ProcSample* NearestSample(const std::vector<ProcSample>& samples, std::int64_t t_us)
{
    const ProcSample* best = nullptr;
    for (const auto& s : samples) {
        if (!best || std::llabs(s.t_us - t_us) < std::llabs(best->t_us - t_us))
            best = &s;
    }
    // A sample far from the moment says nothing about it.
    return best && std::llabs(best->t_us - t_us) <= 1500000 ? best : nullptr;
}

// CPU share from the flicker's start to the end: bursts, flicker and
// captions all at once.
std::optional<double> BusyCpuShare(const ShowRecord& show)
{
    const TraceRecord* sequence = show.trace.First("tick", "Timer6");
    if (!sequence || show.samples.size() < 2)
        return std::nullopt;
    const ProcSample* from = nullptr;
    for (const auto& s : show.samples) {
        if (s.t_us >= sequence->b + 26000000) {
            from = &s;
            break;
        }
    }
    const ProcSample& to = show.samples.back();
    if (!from || to.t_us - from->t_us < 10000000)
        return std::nullopt;
    return (to.cpu_s - from->cpu_s) / (double(to.t_us - from->t_us) / 1e6);
}

// A busy CPU share against the 1080p show's of the same run, among
// `figures` (FullShowFigures').
std::optional<double> AgainstTheShow(std::optional<double> busy, const std::vector<Figure>& figures)
{
    for (const auto& f : figures) {
        if (f.name == "cpu_share_busy_1080p" && f.value && *f.value > 0 && busy)
            return *busy / *f.value;
    }
    return std::nullopt;
}

// The delays of the cues that fell due within the run, in ms.
std::vector<double> DueCueDelays(const TraceLog& trace)
{
    std::vector<double> delays;
    const TraceRecord* sequence = trace.First("tick", "Timer6");
    if (!sequence || trace.Events().empty())
        return delays;
    const TraceRecord& last = trace.Events().back();
    for (const auto& cue : SequenceCues(trace)) {
        std::int64_t due = sequence->b + cue.interval_ms * 1000;
        if (due > last.t)
            continue;
        if (const TraceRecord* tick = trace.First("tick", cue.timer, sequence->b))
            delays.push_back(double(tick->b - due) / 1000.0);
    }
    return delays;
}

// The latest cue of those that fell due within the run.
std::optional<double> LatestCue(const TraceLog& trace) { return Stats::Max(DueCueDelays(trace)); }

std::vector<double> Values(const std::vector<std::pair<std::string, double>>& named)
{
    std::vector<double> values;
    for (const auto& [name, value] : named)
        values.push_back(value);
    return values;
}

int TimerNumber(std::string_view timer) { return std::atoi(std::string(timer.substr(5)).c_str()); }

// From outside: each caption's damage less the first caption's damage and
// the cue's interval, for the caption cues from Timer`first` to
// Timer`last` that fell due within the run; the spread of those.
std::optional<double> CueToScreenSpread(
    const ShowRecord& show, int first, int last, const std::string& what, std::vector<std::string>& remarks)
{
    if (show.damage.empty())
        return std::nullopt;
    const TraceRecord* sequence = show.trace.First("tick", "Timer6");
    const ScreenDamage* origin = sequence ? CueDamage(show.damage, show.screen_area, show.trace, "Timer6") : nullptr;
    if (!origin) {
        remarks.push_back(what + ": no damage of the first caption");
        return std::nullopt;
    }
    std::vector<std::pair<std::string, double>> late;
    std::vector<double> after_present;
    std::string missing;
    std::int64_t end = show.trace.Events().back().t;
    for (const auto& cue : SequenceCues(show.trace)) {
        int number = TimerNumber(cue.timer);
        // A shorter run does not reach the last.
        if (number < first || number > last || !ChangesCaptions(cue.timer)
            || sequence->b + cue.interval_ms * 1000 > end)
            continue;
        const ScreenDamage* shown = CueDamage(show.damage, show.screen_area, show.trace, cue.timer, sequence->b);
        if (!shown) {
            missing += " " + cue.timer;
            continue;
        }
        late.emplace_back(cue.timer, double(shown->arrival_us - origin->arrival_us - cue.interval_ms * 1000) / 1000.0);
        // The damage against the end of the present that caused it.
        const TraceRecord* tick = show.trace.First("tick", cue.timer, sequence->b);
        if (const TraceRecord* paint = tick ? show.trace.First("paint", "-", tick->t) : nullptr)
            after_present.push_back(double(shown->arrival_us - paint->t) / 1000.0);
    }
    if (!missing.empty()) {
        remarks.push_back(what + ": captions without damage:" + missing);
        return std::nullopt;
    }
    if (late.size() < 2)
        return std::nullopt;
    auto [low, high] = std::minmax_element(
        late.begin(), late.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string each;
    for (const auto& [timer, ms] : late)
        each += Text(" %s %+.2f", timer.c_str() + 5, ms);
    remarks.push_back(Text("%s: captions on screen from outside, against the first caption's damage plus the "
                           "interval (ms, by timer):%s; median %+.2f ms; each damage %+.2f to %+.2f ms after the "
                           "end of its present in the trace",
        what.c_str(), each.c_str(), *Stats::Median(Values(late)), Stats::Quantile(after_present, 0).value_or(NAN),
        Stats::Max(after_present).value_or(NAN)));
    return high->second - low->second;
}

// When each caption cue's frame reached the screen, as the compositor told
// it (wp_presentation), less the cue's time on the program's timeline.
struct Presented {
    std::vector<std::pair<std::string, double>> late_ms;
    std::optional<double> refresh_ms;
};

Presented PresentedAgainstSchedule(const TraceLog& trace, std::vector<std::string>& remarks)
{
    Presented presented;
    if (const TraceRecord* refresh = trace.First("wlrefresh"); refresh && refresh->a > 0)
        presented.refresh_ms = double(refresh->a) / 1e6;
    const TraceRecord* sequence = trace.First("tick", "Timer6");
    if (!sequence)
        return presented;
    std::map<std::int64_t, std::int64_t> shown_at;
    for (const auto* e : trace.All("presented"))
        shown_at[e->a] = e->b;
    std::int64_t end = trace.Events().back().t;
    std::string unknown;
    std::vector<double> from_commit;
    std::vector<std::pair<std::string, std::int64_t>> cues { { "Timer6", 0 } };
    for (const auto& cue : SequenceCues(trace)) {
        if (ChangesCaptions(cue.timer) && sequence->b + cue.interval_ms * 1000 <= end)
            cues.emplace_back(cue.timer, cue.interval_ms);
    }
    for (const auto& [timer, interval_ms] : cues) {
        const TraceRecord* tick = trace.First("tick", timer, sequence->t);
        const TraceRecord* paint = tick ? trace.First("paint", "-", tick->t) : nullptr;
        const TraceRecord* commit = paint ? trace.First("wlcommit", "-", paint->t - paint->b) : nullptr;
        auto at = commit && commit->t <= paint->t ? shown_at.find(commit->a) : shown_at.end();
        if (at == shown_at.end()) {
            unknown += " " + timer;
            continue;
        }
        presented.late_ms.emplace_back(timer, double(at->second - (sequence->b + interval_ms * 1000)) / 1000.0);
        from_commit.push_back(double(at->second - commit->t) / 1000.0);
    }
    if (!unknown.empty())
        remarks.push_back("captions the compositor never said were shown:" + unknown);
    if (!presented.late_ms.empty()) {
        std::string each;
        for (const auto& [timer, ms] : presented.late_ms)
            each += Text(" %s %.1f", timer.c_str() + 5, ms);
        remarks.push_back(Text("Wayland: each caption presented, as the compositor told it, after its time (ms, by "
                               "timer):%s; %.1f to %.1f ms (median %.1f) after its commit; the output's refresh "
                               "period %.2f ms",
            each.c_str(), Stats::Quantile(from_commit, 0).value_or(NAN), Stats::Max(from_commit).value_or(NAN),
            Stats::Median(from_commit).value_or(NAN), presented.refresh_ms.value_or(NAN)));
    }
    return presented;
}

} // namespace

std::vector<Figure> FullShowFigures(const ShowRecord& show, std::vector<std::string>& remarks)
{
    const TraceLog& trace = show.trace;
    std::vector<Figure> figures;
    auto add = [&](Figure f) { figures.push_back(std::move(f)); };

    const TraceRecord* sequence = trace.First("tick", "Timer6");
    const TraceRecord* start5 = trace.First("start", "Timer5");
    std::optional<std::int64_t> sequence_us;
    if (sequence)
        sequence_us = sequence->b;
    else
        remarks.push_back("Timer6 never ticked: no sequence start");

    // Cues: first tick against sequence start + interval (Timer5: its own start).
    std::vector<std::pair<std::string, double>> delays;
    std::vector<std::string> missing;
    auto cues = SequenceCues(trace);
    if (sequence_us) {
        if (cues.empty())
            missing.push_back("every cue timer (none started with the sequence)");
        for (const auto& cue : cues) {
            // A shorter run (--full-seconds) does not reach the last cues;
            // one due just before Escape may not have come either.
            if (*sequence_us + cue.interval_ms * 1000 > trace.Events().back().t - kReachMargin)
                continue;
            const TraceRecord* tick = trace.First("tick", cue.timer, *sequence_us);
            if (tick)
                delays.emplace_back(cue.timer, double(tick->b - (*sequence_us + cue.interval_ms * 1000)) / 1000.0);
            else
                missing.push_back(cue.timer);
        }
    }
    if (start5) {
        if (const TraceRecord* tick = trace.First("tick", "Timer5", start5->t))
            delays.emplace_back("Timer5", double(tick->b - (start5->t + start5->a * 1000)) / 1000.0);
        else if (start5->t + start5->a * 1000 <= trace.Events().back().t - kReachMargin)
            missing.push_back("Timer5");
    } else
        missing.push_back("Timer5");
    std::optional<double> cue_max = missing.empty() ? Stats::Max(Values(delays)) : std::nullopt;
    if (!missing.empty()) {
        std::string names;
        for (const auto& m : missing)
            names += " " + m;
        remarks.push_back("cues that never ticked:" + names);
    }
    if (!delays.empty()) {
        auto worst = delays;
        std::sort(worst.begin(), worst.end(), [](auto& x, auto& y) { return x.second > y.second; });
        std::string text = "latest cues:";
        for (std::size_t i = 0; i < std::min<std::size_t>(3, worst.size()); ++i)
            text += Text(" %s %.3f ms", worst[i].first.c_str(), worst[i].second);
        remarks.push_back(text);
    }
    add(Goal("cue_delay_max_ms", cue_max, "ms", "< 1", Below(1.0)));
    add(Goal("cue_delay_p99_ms", Stats::P99(Values(delays)), "ms", "< 1", Below(1.0)));

    auto timer3 = Periods(trace, "Timer3");
    add(Goal("timer3_period_mean_ms", Stats::Mean(timer3), "ms", "10.0 ± 0.1", Near(10.0, 0.1)));
    add(Info("timer3_period_p99_ms", Stats::P99(timer3), "ms", 3, true));
    add(Goal("timer2_period_mean_ms", Stats::Mean(Periods(trace, "Timer2")), "ms", "150 ± 1.5", Near(150.0, 1.5)));
    add(Goal("timer4_period_mean_ms", Stats::Mean(Periods(trace, "Timer4")), "ms", "100 ± 1", Near(100.0, 1.0)));
    add(Info("timer1_period_mean_ms", Stats::Mean(Periods(trace, "Timer1")), "ms", 3));

    std::optional<double> timer6_ticks;
    auto timer6_span_ms = Timer6SpanMs(cues);
    if (sequence_us && timer6_span_ms) {
        int inside = 0, all = 0;
        for (const auto* tick : trace.All("tick", "Timer6")) {
            ++all;
            inside += tick->b <= *sequence_us + *timer6_span_ms * 1000;
        }
        timer6_ticks = inside;
        if (all != inside)
            remarks.push_back(
                Text("Timer6 ticked %d times in its %.1f s, %d in all", inside, double(*timer6_span_ms) / 1000.0, all));
    }
    add(Goal("timer6_ticks", timer6_ticks, "ticks", ">= 1500", AtLeast(1500), 0));

    Repaints repaints = FlickerRepaints(trace);
    add(Goal("repaint_draw_ms_1080p", Stats::Median(repaints.draw_ms), "ms", "< 2", Below(2.0)));
    add(Info("repaint_draw_p99_ms_1080p", Stats::P99(repaints.draw_ms), "ms", 3));
    add(Info("repaint_present_ms_1080p", Stats::Median(repaints.present_ms), "ms", 3, true));
    add(Info("repaint_count_1080p", double(repaints.draw_ms.size()), "paints", 0));

    LineTicks lines = LineCosts(trace);
    add(Goal("line_tick_ms", Stats::Median(lines.total_ms), "ms", "< 0.2", Below(0.2)));
    add(Info("line_draw_ms", Stats::Median(lines.draw_ms), "ms", 3));
    add(Info("line_present_ms", Stats::Median(lines.present_ms), "ms", 3));
    std::string per_present = "lines per present:";
    for (const auto& [count, times] : lines.lines_per_present)
        per_present += Text(" %d×%d", times, count);
    remarks.push_back(per_present);

    std::optional<double> cpu_share;
    if (show.samples.size() >= 2) {
        const auto& first = show.samples.front();
        const auto& last = show.samples.back();
        cpu_share = (last.cpu_s - first.cpu_s) / (double(last.t_us - first.t_us) / 1e6);
        add(Info("cpu_startup_s", first.cpu_s, "s", 2));
    }
    add(Goal("cpu_share_1080p", cpu_share, "core", "< 0.05", Below(0.05), 4));
    add(Info("cpu_share_busy_1080p", BusyCpuShare(show), "core", 4, true));

    std::optional<double> peak, growth;
    if (!show.samples.empty())
        peak = show.samples.back().hwm_mb;
    if (sequence_us) {
        const ProcSample* at30 = NearestSample(show.samples, *sequence_us + 30000000);
        const ProcSample* at90 = NearestSample(show.samples, *sequence_us + 90000000);
        if (at30 && at90)
            growth = at90->rss_mb - at30->rss_mb;
        if (at30)
            add(Info("memory_rss_30s_mb", at30->rss_mb, "MB", 1));
    }
    add(Goal("memory_peak_mb", peak, "MB", "< 80", Below(80.0), 1));
    add(Goal("memory_growth_mb", growth, "MB", "<= 1", AtMost(1.0), 2));

    std::optional<double> first_frame;
    if (const TraceRecord* present = trace.First("!first_present")) {
        first_frame = Ms(present->t - show.spawn_us);
        if (present->a != show.width || present->b != show.height)
            remarks.push_back(Text(
                "first present was %lldx%lld, not the whole screen", (long long)present->a, (long long)present->b));
    }
    add(Goal("start_to_first_frame_ms", first_frame, "ms", "< 200", Below(200.0), 1));
    if (const TraceRecord* main = trace.First("!main"))
        add(Info("spawn_to_main_ms", Ms(main->t - show.spawn_us), "ms", 1));

    std::optional<double> start_delay;
    if (start5 && sequence)
        start_delay = Ms(sequence->b - start5->t);
    add(Goal("start_delay_c_ms", start_delay, "ms", "< 20", Below(20.0), 2));

    // The first caption, from the sequence start to the end of its present,
    // and the same for the captions of the later cues.
    std::optional<double> first_caption;
    if (sequence) {
        if (const TraceRecord* paint = trace.First("paint", "-", sequence->t))
            first_caption = Ms(paint->t - sequence->t);
    }
    std::vector<double> cue_to_screen;
    if (sequence_us) {
        for (const auto& cue : cues) {
            const TraceRecord* tick = trace.First("tick", cue.timer, *sequence_us);
            if (!tick || !ChangesCaptions(cue.timer))
                continue;
            if (const TraceRecord* paint = trace.First("paint", "-", tick->t))
                cue_to_screen.push_back(double(paint->t - tick->t) / 1000.0);
        }
    }
    add(Goal("first_caption_ms", first_caption, "ms", "< 2", Below(2.0), 2));
    add(Info("cue_to_screen_ms", Stats::Median(cue_to_screen), "ms", 2, true));
    add(Goal("cue_to_screen_spread_ms", CueToScreenSpread(show, 7, 17, "X11, Timer7 to Timer17", remarks), "ms", "<= 1",
        AtMost(1.0), 2));
    add(Info("cue_to_screen_spread_ms_whole_show", CueToScreenSpread(show, 7, kTimerCount, "X11, every cue", remarks),
        "ms", 2, true));

    // The device starts at the play; the track, held back until then, at
    // the first buffer it asks for at its pace after the sequence start.
    std::optional<double> play_to_device, start_to_music, open;
    const TraceRecord* play = trace.First("play");
    if (const TraceRecord* device = trace.First("!audio_first"); play && device)
        play_to_device = Ms(device->t - play->t);
    if (const TraceRecord* music = trace.First("audio_align"); music && sequence)
        start_to_music = Ms(music->t - sequence->t);
    const TraceRecord* open_begin = trace.First("open_begin");
    if (const TraceRecord* open_end = trace.First("open_end"); open_begin && open_end)
        open = Ms(open_end->t - open_begin->t);
    std::optional<double> open_and_play;
    if (const TraceRecord* played = trace.First("played"); open_begin && played)
        open_and_play = Ms(played->t - open_begin->t);
    add(Goal("play_to_device_ms", play_to_device, "ms", "< 30", Below(30.0), 2));
    add(Info("start_to_music_ms", start_to_music, "ms", 2, true));
    add(Goal("open_ms", open, "ms", "< 50", Below(50.0), 2));
    add(Goal("open_and_start_ms", open_and_play, "ms", "< 50", Below(50.0), 2));
    return figures;
}

std::vector<Figure> LargeScreenFigures(const ShowRecord& show, std::vector<std::string>& remarks)
{
    Repaints repaints = FlickerRepaints(show.trace);
    if (repaints.draw_ms.size() < 100)
        remarks.push_back(Text("only %zu flicker repaints at 2160p", repaints.draw_ms.size()));
    const TraceRecord* present = show.trace.First("!first_present");
    if (present && (present->a != show.width || present->b != show.height))
        remarks.push_back(Text("first present at 2160p was %lldx%lld", (long long)present->a, (long long)present->b));
    return {
        Info("repaint_draw_ms_2160p", Stats::Median(repaints.draw_ms), "ms", 3, true),
        Info("repaint_draw_p99_ms_2160p", Stats::P99(repaints.draw_ms), "ms"),
        Info("repaint_present_ms_2160p", Stats::Median(repaints.present_ms), "ms"),
        Info("repaint_count_2160p", double(repaints.draw_ms.size()), "paints", 0),
    };
}

std::vector<Figure> RehearsalFigures(const ShowRecord& show, std::vector<std::string>& remarks)
{
    std::optional<double> catch_up, first_frame;
    const TraceRecord* begin = show.trace.First("!rehearsal_begin");
    const TraceRecord* end = show.trace.First("!rehearsal_end");
    if (begin && end)
        catch_up = Ms(end->t - begin->t);
    else
        remarks.push_back("the rehearsal left no trace");
    if (const TraceRecord* present = show.trace.First("!first_present"))
        first_frame = Ms(present->t - show.spawn_us);
    return {
        Goal("rehearsal_catch_up_ms_90s", catch_up, "ms", "< 150", Below(150.0), 1),
        Info("rehearsal_start_to_first_frame_ms", first_frame, "ms", 1, true),
    };
}

namespace {

// Commits and the pixels they damaged, a second, from `from_s` to `to_s`
// after the sequence start (or the run's last commit, if sooner).
struct CommitRate {
    std::optional<double> commits;
    std::optional<double> mpixels;
};

CommitRate CommitsBetween(const TraceLog& trace, double from_s, double to_s)
{
    const TraceRecord* sequence = trace.First("tick", "Timer6");
    if (!sequence)
        return {};
    std::int64_t from = sequence->b + std::int64_t(from_s * 1e6), to = sequence->b + std::int64_t(to_s * 1e6);
    std::int64_t count = 0, pixels = 0, last = from;
    for (const auto& e : trace.Events()) {
        if (e.event != "wlcommit" || e.t < from || e.t >= to)
            continue;
        ++count;
        pixels += e.b;
        last = e.t;
    }
    double seconds = double(last - from) / 1e6;
    if (count < 2 || seconds < 1)
        return {};
    return { double(count) / seconds, double(pixels) / 1e6 / seconds };
}

}

std::vector<Figure> WaylandFigures(
    const ShowRecord& show, const std::vector<Figure>& x11, std::vector<std::string>& remarks)
{
    // The line bursts on a still background (from the first lines' cue to
    // the flicker's), and the flicker, whose ten repaints a second each damage
    // the window once.
    CommitRate bursts = CommitsBetween(show.trace, 8.5, 25.3);
    CommitRate flicker = CommitsBetween(show.trace, 26, 1e9);
    if (!bursts.commits || !flicker.commits)
        remarks.push_back("the Wayland run's trace has too few commits for their rates");
    Repaints repaints = FlickerRepaints(show.trace);
    if (repaints.draw_ms.size() < 100)
        remarks.push_back(Text("only %zu flicker repaints on Wayland", repaints.draw_ms.size()));
    LineTicks lines = LineCosts(show.trace);
    std::optional<double> busy = BusyCpuShare(show);
    std::optional<double> ratio = AgainstTheShow(busy, x11);
    Presented presented = PresentedAgainstSchedule(show.trace, remarks);
    std::optional<double> presented_max = presented.late_ms.empty()
        ? std::nullopt
        : std::optional<double>(
            std::max_element(presented.late_ms.begin(), presented.late_ms.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->second);
    // At the first refresh after its time: at most a refresh period and a
    // millisecond after it.
    double bound = presented.refresh_ms.value_or(1000.0 / 60) + 1.0;
    return {
        Goal("cue_delay_max_ms_wayland", LatestCue(show.trace), "ms", "< 1", Below(1.0)),
        Goal("cue_to_screen_spread_ms_wayland", CueToScreenSpread(show, 7, 17, "Wayland, Timer7 to Timer17", remarks),
            "ms", "<= 1", AtMost(1.0), 2),
        Goal("presented_late_max_ms_wayland", presented_max, "ms", Text("<= %.1f", bound), AtMost(bound), 2),
        Info("presented_late_median_ms_wayland", Stats::Median(Values(presented.late_ms)), "ms", 2, true),
        Info("repaint_draw_ms_wayland", Stats::Median(repaints.draw_ms), "ms", 3, true),
        Info("repaint_present_ms_wayland", Stats::Median(repaints.present_ms), "ms", 3, true),
        Info("line_tick_ms_wayland", Stats::Median(lines.total_ms), "ms", 3, true),
        Info("cpu_share_busy_wayland", busy, "core", 4, true),
        Goal("cpu_wayland_over_x11", ratio, "x", "<= 2", AtMost(2.0), 2),
        Info("wayland_commits_per_s_bursts", bursts.commits, "1/s", 1, true),
        Info("wayland_damaged_mpixels_per_s_bursts", bursts.mpixels, "Mpx/s", 2, true),
        Info("wayland_commits_per_s_flicker", flicker.commits, "1/s", 1, true),
        Info("wayland_damaged_mpixels_per_s_flicker", flicker.mpixels, "Mpx/s", 2, true),
    };
}

std::vector<Figure> WineFigures(
    const ShowRecord& show, const std::vector<Figure>& linux_figures, std::vector<std::string>& remarks)
{
    std::vector<double> delays = DueCueDelays(show.trace);
    if (delays.size() < 10)
        remarks.push_back(Text("only %zu cues fell due in the Wine run", delays.size()));
    std::optional<double> first_frame, busy = BusyCpuShare(show), ratio = AgainstTheShow(busy, linux_figures);
    if (const TraceRecord* present = show.trace.First("!first_present"))
        first_frame = Ms(present->t - show.spawn_us);
    return {
        Info("cue_delay_max_ms_wine", Stats::Max(delays), "ms", 3, true),
        Info("cue_delay_p99_ms_wine", Stats::P99(delays), "ms", 3, true),
        Info("start_to_first_frame_ms_wine", first_frame, "ms", 1, true),
        Info("cpu_share_busy_wine", busy, "core", 4, true),
        Info("cpu_wine_over_linux", ratio, "x", 2, true),
    };
}

std::vector<Figure> GentleFigures(
    const ShowRecord& show, const std::vector<Figure>& designed, std::vector<std::string>& remarks)
{
    std::optional<double> share, busy = BusyCpuShare(show), ratio;
    if (show.samples.size() >= 2) {
        const auto& first = show.samples.front();
        const auto& last = show.samples.back();
        share = (last.cpu_s - first.cpu_s) / (double(last.t_us - first.t_us) / 1e6);
    }
    ratio = AgainstTheShow(busy, designed);
    Repaints repaints = FlickerRepaints(show.trace);
    if (repaints.draw_ms.size() < 500)
        remarks.push_back(Text("only %zu flicker repaints in the gentle show", repaints.draw_ms.size()));
    return {
        Info("cpu_share_gentle_1080p", share, "core", 4, true),
        Info("cpu_share_busy_gentle_1080p", busy, "core", 4, true),
        Info("repaint_draw_ms_gentle_1080p", Stats::Median(repaints.draw_ms), "ms", 3, true),
        Goal("cpu_gentle_over_designed", ratio, "x", "1 ± 0.1", Near(1.0, 0.1), 2),
    };
}

std::vector<Figure> FlashFigures(
    const FlashRecord& designed, const FlashRecord& gentle, std::vector<std::string>& remarks)
{
    std::vector<Figure> figures;
    for (const auto* record : { &designed, &gentle }) {
        bool is_gentle = record == &gentle;
        std::string suffix = is_gentle ? "_gentle" : "";
        int failing = -1, total = 0;
        double general = -1, red = -1;
        if (auto at = record->out.find("failing seconds: "); at != std::string::npos)
            std::sscanf(record->out.c_str() + at, "failing seconds: %d of %d", &failing, &total);
        if (auto at = record->out.find("most flashes in one second: "); at != std::string::npos)
            std::sscanf(record->out.c_str() + at, "most flashes in one second: %lf general (from %*f s), %lf red",
                &general, &red);
        // As designed the show fails (exit code 1); gentle it passes.
        if (record->exit_code != (is_gentle ? 0 : 1) || failing < 0 || red < 0)
            remarks.push_back(Text("sfd-flashes%s ended with %d: %s", suffix.c_str(), record->exit_code,
                record->out.substr(0, 200).c_str()));
        auto known = [](double v) { return v >= 0 ? std::optional<double>(v) : std::nullopt; };
        if (is_gentle)
            figures.push_back(Info("flash_analysis_s_1080p_gentle", record->seconds, "s", 1, true));
        else
            figures.push_back(Goal("flash_analysis_s_1080p", record->seconds, "s", "< 30", Below(30.0), 1));
        figures.push_back(Info("flash_failing_seconds" + suffix, known(failing), "s", 0, true));
        figures.push_back(Info("flash_most_general" + suffix, known(general), "flashes", 1, true));
        figures.push_back(Info("flash_most_red" + suffix, known(red), "flashes", 1, true));
    }
    return figures;
}

std::vector<Figure> FuzzFigures(const std::string& build, std::vector<std::string>& remarks)
{
    std::vector<Figure> figures;
    for (int seconds : { 30, 600 }) {
        // A name and a number a line.
        std::string path = build + "/figures-" + std::to_string(seconds) + "s.txt";
        std::map<std::string, double> run;
        std::ifstream in(path);
        std::string name;
        double value = 0;
        while (in >> name >> value)
            run[name] = value;
        if (run.empty())
            remarks.push_back(Text("no figures of a %d s fuzz run in %s (make %s writes them)", seconds, path.c_str(),
                seconds == 30 ? "test" : "fuzz"));
        auto read = [&](const char* name) {
            auto at = run.find(name);
            return at == run.end() ? std::nullopt : std::optional<double>(at->second);
        };
        std::string suffix = Text("_%ds", seconds);
        if (seconds == 600)
            figures.push_back(Goal("fuzz_edges" + suffix, read("edges"), "edges", ">= 5000", AtLeast(5000), 0));
        else
            figures.push_back(Info("fuzz_edges" + suffix, read("edges"), "edges", 0, true));
        figures.push_back(Info("fuzz_inputs_per_s" + suffix, read("inputs_per_second"), "inputs/s", 0, true));
        // A run on the corpus of runs before starts further on.
        figures.push_back(Info("fuzz_start_edges" + suffix, read("start_edges"), "edges", 0, true));
    }
    return figures;
}

std::vector<Figure> StartFigures(
    const std::vector<StartRecord>& cold, const std::vector<StartRecord>& warm, std::vector<std::string>& remarks)
{
    auto medians = [&](const std::vector<StartRecord>& runs, const char* what) {
        std::vector<double> frames, delays, cpu;
        std::string each;
        for (const auto& run : runs) {
            if (run.cpu_to_first_frame_ms)
                cpu.push_back(*run.cpu_to_first_frame_ms);
            if (run.first_frame_ms)
                frames.push_back(*run.first_frame_ms);
            if (run.start_delay_c_ms)
                delays.push_back(*run.start_delay_c_ms);
            each += run.first_frame_ms ? Text(" %.0f", *run.first_frame_ms) : std::string(" n/a");
        }
        remarks.push_back(Text("starts, %s: first frame after (ms)%s", what, each.c_str()));
        // A start that never got as far counts as none.
        bool whole = frames.size() == runs.size() && delays.size() == runs.size();
        return std::tuple { whole ? Stats::Median(frames) : std::nullopt, whole ? Stats::Median(delays) : std::nullopt,
            Stats::Median(cpu) };
    };
    auto [cold_frame, cold_delay, cold_cpu] = medians(cold, "fontconfig's caches hidden");
    auto [warm_frame, warm_delay, warm_cpu] = medians(warm, "fontconfig's caches as they are");
    return {
        Goal("start_to_first_frame_cold_ms", cold_frame, "ms", "< 200", Below(200.0), 1),
        Goal("start_to_first_frame_warm_ms", warm_frame, "ms", "< 200", Below(200.0), 1),
        Info("start_delay_c_cold_ms", cold_delay, "ms", 2, true),
        Info("start_delay_c_warm_ms", warm_delay, "ms", 2, true),
        Info("cpu_to_first_frame_cold_ms", cold_cpu, "ms", 0, true),
        Info("cpu_to_first_frame_warm_ms", warm_cpu, "ms", 0, true),
    };
}

// Padded to a width in characters, not bytes: goals hold a "±".
std::string Padded(std::string text, std::size_t width)
{
    std::size_t shown = 0;
    for (unsigned char c : text)
        shown += (c & 0xC0) != 0x80;
    return text + std::string(width > shown ? width - shown : 0, ' ');
}

void PrintTable(const std::vector<Figure>& figures)
{
    std::printf("%-40s %12s %-6s %s %s\n", "figure", "value", "unit", Padded("goal", 11).c_str(), "met");
    for (const auto& f : figures) {
        std::string value = f.value ? Text("%.*f", f.decimals, *f.value) : "n/a";
        const char* met = !f.meets ? "" : f.Met() ? "yes" : "MISSED";
        std::printf(
            "%-40s %12s %-6s %s %s\n", f.name.c_str(), value.c_str(), f.unit.c_str(), Padded(f.goal, 11).c_str(), met);
    }
}

bool WriteResults(const std::vector<Figure>& figures, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "[\n");
    bool first = true;
    for (const auto& f : figures) {
        if (!f.in_results)
            continue;
        std::string value = f.value ? Text("%.*f", f.decimals ? f.decimals + 1 : 0, *f.value) : "null";
        std::fprintf(out, "%s  {\"name\": \"%s\", \"value\": %s, \"unit\": \"%s\", \"goal\": \"%s\", \"met\": %s}",
            first ? "" : ",\n", f.name.c_str(), value.c_str(), f.unit.c_str(), f.goal.c_str(),
            f.Met() ? "true" : "false");
        first = false;
    }
    std::fprintf(out, "\n]\n");
    return std::fclose(out) == 0;
}
