#include "gfx/glib_errors.h"

#include "core/system.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

struct Cause {
    std::string_view mark; // in the message
    std::string_view sentence;
};

// GLib's own errors, as g_thread_new and g_malloc word them; the failed
// thread's stack is memory too, but a limit of processes refuses a thread
// in the same words.
constexpr Cause kCauses[] = {
    { "creating thread", "Out of memory or processes: a library could not start a thread." },
    { "failed to allocate", "Out of memory: a library could not allocate what it needed." },
};

constexpr std::string_view kOtherwise = "A library failed, and the program cannot go on.";

std::string_view LevelName(GLogLevelFlags level)
{
    if (level & G_LOG_LEVEL_ERROR)
        return "ERROR";
    if (level & G_LOG_LEVEL_CRITICAL)
        return "CRITICAL";
    if (level & G_LOG_LEVEL_WARNING)
        return "WARNING";
    return "MESSAGE";
}

std::string_view FieldText(const GLogField& field)
{
    auto* value = static_cast<const char*>(field.value);
    if (!value)
        return {};
    return field.length < 0 ? std::string_view(value) : std::string_view(value, std::size_t(field.length));
}

GLogWriterOutput WriteLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer)
{
    // g_log drops the fatal flag on its way here, but never the error level.
    if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)))
        return g_log_writer_default(level, fields, count, nullptr);
    std::string_view domain, message;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "MESSAGE") == 0)
            message = FieldText(fields[i]);
        else if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = FieldText(fields[i]);
    }
    // GLib's form of the line, put together where nothing may be allocated.
    char line[1024];
    std::size_t length = 0;
    for (std::string_view piece : std::initializer_list<std::string_view> {
             domain, domain.empty() ? "" : "-", LevelName(level), " **: ", message }) {
        std::size_t n = std::min(piece.size(), sizeof line - length);
        std::memcpy(line + length, piece.data(), n);
        length += n;
    }
    EndOnLibraryFailure({ line, length }, GLibErrorSentence(message));
}

}

std::string_view GLibErrorSentence(std::string_view message)
{
    for (const auto& cause : kCauses) {
        if (message.find(cause.mark) != std::string_view::npos)
            return cause.sentence;
    }
    return kOtherwise;
}

void EndOnGLibErrors()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_log_set_writer_func(WriteLog, nullptr, nullptr);
}
