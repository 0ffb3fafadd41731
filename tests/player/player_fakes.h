#pragma once

// Stand-ins for the player page's surroundings: a scripted media player, time moved by hand, a
// recording media server and a state with a guide and a pinned clock.

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <memory>

#include "core/settings_keys.h"
#include "core/store.h"
#include "platform/media_player.h"
#include "support/fake_player.h"
#include "support/manual_time.h"
#include "support/state_with_lists.h"
#include "player/player_deps.h"
#include "state/app_state.h"

namespace playertest {

using namespace Qt::StringLiterals;
namespace media = vesko::media;

constexpr qint64 kNow = 1'800'000'000;

using testutil::FakePlayer;
using testutil::ManualTime;
using TestState = testutil::StateWithLists;

class RecordingReports : public vesko::PlaybackReports
{
public:
    bool on = true;
    QList<vesko::PlaybackReport> sent;
    bool configured() const override { return on; }
    void report(const vesko::PlaybackReport &r) override { sent.append(r); }
};

inline vesko::Channel channel(const QString &name, QStringList urls = {})
{
    vesko::Channel ch;
    ch.name = name;
    ch.group = u"Новостные"_s;
    ch.urls = urls.isEmpty() ? QStringList{u"http://127.0.0.1:9/"_s + name} : urls;
    return ch;
}

// Runs what is already queued on the event loop.
inline void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace playertest
