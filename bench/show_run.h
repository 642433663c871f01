#pragma once

#include "bench/proc_sample.h"
#include "support/process.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the benchmark's runs of the program share: Ctrl-C, waiting, the
// launch of the traced program and its end on Escape.

// Set by SIGINT and SIGTERM: the run ends through the guards, which end Xvfb
// and the program and remove the temporary files.
extern volatile std::sig_atomic_t g_interrupted;
void ThrowIfInterrupted();
void SleepUntil(std::int64_t t_us);

bool HasFirstFrame(const std::filesystem::path& trace);

// The program the runs play: this build's, or the one --sfd names (another
// build, for a comparison in the same hour).
extern std::string g_sfd_program;

// The traced program started in `dir`, which holds its track: its trace in
// trace.txt, its output in sfd.log, without the caller's SFD_ settings.
// The caller adds the display and the sound.
support::Launch SfdLaunch(const std::filesystem::path& dir);

// sfd-flashes over the whole show at 1920x1080, as designed or gentle, in a
// directory of its own that holds the track: its standard output, exit
// code and time.
struct FlashRecord;
FlashRecord RunFlashAnalysis(bool gentle);

// The monitor's recording (raw s16 stereo) and its reads, beside `stem`,
// for a closer look.
struct MonitorRecording;
void KeepRecording(const std::filesystem::path& stem, const MonitorRecording& recording);

// Presses Escape up to three times; the program's wait status, or none
// when it did not end.
std::optional<int> EndWithEscape(support::Child& sfd, const std::string& display);

// The program's CPU and memory once a second from `from` (the driver's
// clock) for `seconds`, into `samples`; false when it ended before.
bool SampleEverySecond(support::Child& sfd, std::int64_t from, int seconds, std::vector<ProcSample>& samples);
