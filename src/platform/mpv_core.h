#pragma once

#include <memory>

// libmpv stays out of the headers the rest of the program includes.
struct mpv_handle;

namespace vesko::media {

// One libmpv core, shared by the player that drives it and by a video surface's renderer. The
// renderer must free its render context before the core is destroyed, and that happens on the
// render thread at a moment the interface thread does not choose, so both hold the core through a
// shared pointer; whoever lets go last ends it. Ending a core blocks until its playback threads
// stop (a stream stuck in a connect can take seconds), so it runs on a thread of its own and never
// on the interface or render thread.
class MpvCore
{
public:
    explicit MpvCore(mpv_handle *handle);
    ~MpvCore();
    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;

    mpv_handle *handle() const { return m_handle; }

private:
    mpv_handle *m_handle;
};

using MpvCorePtr = std::shared_ptr<MpvCore>;

// Blocks until every core handed over for ending has ended; false when the time ran out. For
// tests and benchmarks that count leaks or memory, and for an orderly exit.
bool waitForDisposals(int timeoutMs = 30000);

// Cores created and not yet ended (tests check that zapping leaves none behind).
int liveCores();

} // namespace vesko::media
