#include "sdl/sound_priority.h"

#include "core/bounded_call.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#ifndef SCHED_RESET_ON_FORK
#define SCHED_RESET_ON_FORK 0x40000000
#endif

namespace {

constexpr const char* kRtkit = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
// rtkit answers within milliseconds; a system bus that takes the
// connection and then answers nothing must not keep the sound waiting.
constexpr std::chrono::milliseconds kRtkitBound { 250 };
constexpr int kCallTimeoutMs = 200;
// What rtkit allows when it does not say (its defaults).
constexpr std::int64_t kRtkitRtTimeMax = 200000;
// A nice level as high as a sound server's own (PulseAudio's -11).
constexpr int kHighNice = -11;

// Real-time for the calling thread, of the kernel itself; children do not
// inherit it.
bool AskTheKernel()
{
    sched_param param {};
    param.sched_priority = kSoundThreadPriority;
    return pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

struct Bus {
    DBusConnection* connection { nullptr };
    ~Bus()
    {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

// A reply's first argument, or none.
template <typename T> std::optional<T> Call(DBusConnection* bus, DBusMessage* message, int type)
{
    if (!message)
        return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, kCallTimeoutMs, &error);
    dbus_message_unref(message);
    std::optional<T> value;
    if (!reply) {
        dbus_error_free(&error);
        return value;
    }
    DBusMessageIter args;
    if (type == DBUS_TYPE_INVALID)
        value = T {};
    else if (dbus_message_iter_init(reply, &args)) {
        if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(&args, &inner);
            args = inner;
        }
        if (dbus_message_iter_get_arg_type(&args) == type) {
            T got {};
            dbus_message_iter_get_basic(&args, &got);
            value = got;
        }
    }
    dbus_message_unref(reply);
    return value;
}

template <typename T> std::optional<T> Property(DBusConnection* bus, const char* name, int type)
{
    DBusMessage* message = dbus_message_new_method_call(kRtkit, kRtkitPath, "org.freedesktop.DBus.Properties", "Get");
    if (message
        && !dbus_message_append_args(message, DBUS_TYPE_STRING, &kRtkit, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        message = nullptr;
    }
    return Call<T>(bus, message, type);
}

bool MakeThread(DBusConnection* bus, const char* method, dbus_uint64_t thread, int arg_type, const void* priority)
{
    DBusMessage* message = dbus_message_new_method_call(kRtkit, kRtkitPath, kRtkit, method);
    if (message
        && !dbus_message_append_args(message, DBUS_TYPE_UINT64, &thread, arg_type, priority, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        message = nullptr;
    }
    return Call<int>(bus, message, DBUS_TYPE_INVALID).has_value();
}

// rtkit on the system bus, for that thread of this process: real-time, or
// else a high priority.
SoundPriority AskRtkit(pid_t thread)
{
    DBusError error;
    dbus_error_init(&error);
    Bus bus { dbus_bus_get_private(DBUS_BUS_SYSTEM, &error) };
    if (!bus.connection) {
        dbus_error_free(&error);
        return SoundPriority::Unchanged;
    }
    dbus_connection_set_exit_on_disconnect(bus.connection, false);

    // rtkit serves only a process that would have its real-time time cut
    // off at its limit, so that a thread that ran away cannot hold a core.
    std::int64_t most
        = Property<std::int64_t>(bus.connection, "RTTimeUSecMax", DBUS_TYPE_INT64).value_or(kRtkitRtTimeMax);
    rlimit limit {};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(most))) {
        limit.rlim_cur = limit.rlim_max = rlim_t(most);
        setrlimit(RLIMIT_RTTIME, &limit);
    }
    dbus_uint32_t priority = std::uint32_t(std::clamp(
        Property<std::int32_t>(bus.connection, "MaxRealtimePriority", DBUS_TYPE_INT32).value_or(kSoundThreadPriority),
        1, kSoundThreadPriority));
    auto id = dbus_uint64_t(thread);
    if (MakeThread(bus.connection, "MakeThreadRealtime", id, DBUS_TYPE_UINT32, &priority))
        return SoundPriority::RealtimeByRtkit;
    dbus_int32_t nice = std::max(
        Property<std::int32_t>(bus.connection, "MinNiceLevel", DBUS_TYPE_INT32).value_or(kHighNice), kHighNice);
    if (MakeThread(bus.connection, "MakeThreadHighPriority", id, DBUS_TYPE_INT32, &nice))
        return SoundPriority::HighByRtkit;
    return SoundPriority::Unchanged;
}

} // namespace

SoundPriority RaiseSoundThread()
{
    if (AskTheKernel())
        return SoundPriority::Realtime;
    auto thread = pid_t(syscall(SYS_gettid));
    // The answer outlives a call that overran its bound.
    auto answer = std::make_shared<std::atomic<SoundPriority>>(SoundPriority::Unchanged);
    if (!RunWithin(kRtkitBound, [answer, thread] { answer->store(AskRtkit(thread)); }))
        return SoundPriority::Unchanged;
    return answer->load();
}
