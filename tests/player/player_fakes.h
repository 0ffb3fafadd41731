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
#include "player/player_deps.h"
#include "state/app_state.h"

namespace playertest {

using namespace Qt::StringLiterals;
namespace media = vesko::media;

constexpr qint64 kNow = 1'800'000'000;

// Records what the page asks and reports what the test tells it to.
class FakePlayer : public media::Player
{
public:
    struct Opened {
        QString url;
        media::HttpHeaders headers;
    };
    QList<Opened> opens;
    QList<qint64> seeks;
    QList<std::pair<QString, QString>> sets;
    int toggles = 0, stops = 0;
    // Set before the next open: its answer waits until the test finishes it.
    bool holdOpens = false;
    QList<std::shared_ptr<QPromise<void>>> heldOpens;

    QFuture<void> open(const QString &url, const media::HttpHeaders &headers) override
    {
        opens.append({url, headers});
        auto p = std::make_shared<QPromise<void>>();
        p->start();
        if (holdOpens)
            heldOpens.append(p);
        else
            p->finish();
        return p->future();
    }
    void play() override {}
    void pause() override {}
    void playOrPause() override { ++toggles; }
    void seek(qint64 ms) override { seeks.append(ms); }
    void stop() override { ++stops; }
    void setVolume(int) override {}
    QFuture<void> setProp(const QString &name, const QString &value) override
    {
        sets.append({name, value});
        return QtFuture::makeReadyFuture();
    }
    QFuture<QString> getProp(const QString &) override { return QtFuture::makeReadyFuture(QString()); }

    QString lastUrl() const { return opens.isEmpty() ? QString() : opens.last().url; }
    QString header(const QString &name) const
    {
        if (opens.isEmpty())
            return {};
        for (const media::HttpHeader &h : opens.last().headers)
            if (h.name == name)
                return h.value;
        return {};
    }
    bool hasHeader(const QString &name) const
    {
        if (opens.isEmpty())
            return false;
        return std::any_of(opens.last().headers.cbegin(), opens.last().headers.cend(),
                           [&](const media::HttpHeader &h) { return h.name == name; });
    }
    // The picture moves: position reports as libmpv sends them.
    void plays(qint64 fromMs = 400) { emit positionChanged(fromMs); }
};

// The page's clock and timers move only when the test moves them.
class ManualTime
{
public:
    qint64 nowMs = 0;

    std::unique_ptr<vesko::player::Timer> make() { return std::make_unique<Timer>(*this); }

    // Moves the clock on by `by`, firing on the way every timer that falls due, in time order.
    void advance(std::chrono::milliseconds by)
    {
        const qint64 until = nowMs + by.count();
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers) {
                if (t->due >= 0 && t->due <= until && (!next || t->due < next->due))
                    next = t;
            }
            if (!next)
                break;
            nowMs = next->due;
            next->due = next->repeat ? next->due + next->interval : -1;
            auto fire = next->fire;
            fire();
        }
        nowMs = until;
    }

private:
    struct Timer final : vesko::player::Timer {
        explicit Timer(ManualTime &time) : time(time) { time.m_timers.append(this); }
        ~Timer() override { time.m_timers.removeOne(this); }
        void start(std::chrono::milliseconds i, bool r, std::function<void()> f) override
        {
            interval = std::max<qint64>(i.count(), 1);
            repeat = r;
            fire = std::move(f);
            due = time.nowMs + interval;
        }
        void stop() override { due = -1; }
        bool isActive() const override { return due >= 0; }

        ManualTime &time;
        qint64 due = -1;
        qint64 interval = 0;
        bool repeat = false;
        std::function<void()> fire;
    };
    QList<Timer *> m_timers;
};

class RecordingReports : public vesko::PlaybackReports
{
public:
    bool on = true;
    QList<vesko::PlaybackReport> sent;
    bool configured() const override { return on; }
    void report(const vesko::PlaybackReport &r) override { sent.append(r); }
};

// The real state with its lists set the way its loaders set them.
class TestState : public vesko::AppState
{
public:
    explicit TestState(vesko::Store *store) : AppState(store, deps()) {}
    static Deps deps()
    {
        Deps d;
        d.nowSecs = [] { return kNow; };
        return d;
    }
    void setChannels(const QList<vesko::Channel> &list)
    {
        m_channels = list;
        m_byName.clear();
        for (const vesko::Channel &ch : list)
            m_byName.insert(ch.name, ch);
        announce(&AppState::channelsChanged);
    }
    void setGuide(const QHash<QString, QList<vesko::Prog>> &guide)
    {
        m_epg = guide;
        announce(&AppState::epgChanged);
    }
    void setEpgLoading(bool on)
    {
        m_epgLoading = on;
        announce(&AppState::epgChanged);
    }
    // What a successful playlist update does to the dead marks.
    void forgetDead()
    {
        m_deadChannels.clear();
        announce(&AppState::channelsChanged);
    }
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
