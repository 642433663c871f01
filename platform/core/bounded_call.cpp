#include "core/bounded_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

bool RunWithin(std::chrono::milliseconds bound, std::function<void()> work)
{
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        bool done { false };
    };
    auto state = std::make_shared<State>();
    try {
        std::thread([state, work] {
            work();
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the call is made here, unbounded, rather
        // than not at all.
        work();
        return true;
    }
    std::unique_lock lock(state->mutex);
    return state->finished.wait_for(lock, bound, [&] { return state->done; });
}
