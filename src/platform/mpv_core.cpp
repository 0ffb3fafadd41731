/*
 * Counts cores with a non-null handle from construction until their teardown has finished. The
 * destructor marks a teardown pending, and a detached thread destroys the handle, then clears the
 * mark and wakes waitForDisposals.
 */
#include "platform/mpv_core.h"

#include <mpv/client.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesko::media {

namespace {

struct Reaper {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

Reaper &reaper()
{
    static Reaper *r = new Reaper; // never destroyed: detached threads may still report to it
    return *r;
}

std::atomic<int> g_live{0};

} // namespace

MpvCore::MpvCore(mpv_handle *handle) : m_handle(handle)
{
    if (m_handle)
        ++g_live;
}

MpvCore::~MpvCore()
{
    if (!m_handle)
        return;
    Reaper &r = reaper();
    {
        std::lock_guard lock(r.mutex);
        // Raised before the thread starts, so a wait begun right after the destructor cannot find
        // zero while this core is still ending.
        ++r.pending;
    }
    std::thread([h = m_handle, &r] {
        mpv_terminate_destroy(h);
        // Lowered before pending, so a wait that succeeds finds this core already gone from
        // liveCores().
        --g_live;
        std::lock_guard lock(r.mutex);
        --r.pending;
        r.done.notify_all();
    }).detach();
}

bool waitForDisposals(int timeoutMs)
{
    Reaper &r = reaper();
    std::unique_lock lock(r.mutex);
    return r.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return r.pending == 0; });
}

int liveCores()
{
    return g_live.load();
}

} // namespace vesko::media
