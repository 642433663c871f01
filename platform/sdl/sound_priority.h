#pragma once

// What the thread that feeds the sound device got of what a sound player's
// thread asks for: real-time scheduling, or else a high priority.
enum class SoundPriority {
    Realtime, // SCHED_RR, asked of the kernel itself
    RealtimeByRtkit, // SCHED_RR, granted by rtkit on the system bus
    HighByRtkit, // a nice level below 0, granted by rtkit
    Unchanged, // neither could be had
};

// Asks for the calling thread, once, the real-time priority a sound
// server's clients run at (kSoundThreadPriority, below PulseAudio's own 5
// and PipeWire's 88): of the kernel, which gives it where the user may
// (root, or a real-time limit as a desktop's audio group has), or else of
// rtkit on the system bus, as PulseAudio and PipeWire ask it for their own
// threads. The session bus plays no part: rtkit lives on the system bus,
// and the program may have disabled the session bus for libdbus (see
// sdl_backend.cpp). Bounded: a bus that does not answer costs at most
// kRtkitBound.
SoundPriority RaiseSoundThread();

constexpr int kSoundThreadPriority = 4;
