#pragma once

#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/media_player.h"

namespace testutil {

// A player that records what it is asked and reports what the test tells it to.
class FakePlayer : public vesko::media::Player
{
public:
    struct Opened {
        QString url;
        vesko::media::HttpHeaders headers;
    };
    QList<Opened> opens;
    QList<qint64> seeks;
    QList<std::pair<QString, QString>> sets;
    int toggles = 0, pauses = 0, stops = 0, volume = -1, gets = 0;
    bool mpv = true;
    // When set, the next opens stay outstanding until the test finishes them.
    bool holdOpens = false;
    QList<std::shared_ptr<QPromise<void>>> heldOpens;
    // Property changes: refused, or outstanding until the test finishes them.
    bool failSets = false;
    bool holdSets = false;
    QList<std::shared_ptr<QPromise<void>>> heldSets;
    // Answers for property reads; a name not listed fails, unless `unknownRead` answers it.
    QHash<QString, QString> props;
    std::optional<QString> unknownRead;
    // When set, reads stay outstanding until the test finishes them.
    bool holdReads = false;
    QList<std::shared_ptr<QPromise<QString>>> heldReads;

    bool isMpv() const override { return mpv; }
    QFuture<void> open(const QString &url, const vesko::media::HttpHeaders &headers) override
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
    void pause() override { ++pauses; }
    void playOrPause() override { ++toggles; }
    void seek(qint64 ms) override { seeks.append(ms); }
    void stop() override { ++stops; }
    void setVolume(int v) override { volume = v; }
    QFuture<void> setProp(const QString &name, const QString &value) override
    {
        sets.append({name, value});
        auto p = std::make_shared<QPromise<void>>();
        p->start();
        if (holdSets) {
            heldSets.append(p);
            return p->future();
        }
        if (failSets)
            p->setException(std::make_exception_ptr(vesko::media::PlayerError("refused")));
        p->finish();
        return p->future();
    }
    QFuture<QString> getProp(const QString &name) override
    {
        ++gets;
        auto p = std::make_shared<QPromise<QString>>();
        p->start();
        if (holdReads) {
            heldReads.append(p);
            return p->future();
        }
        if (props.contains(name))
            p->addResult(props.value(name));
        else if (unknownRead)
            p->addResult(*unknownRead);
        else
            p->setException(std::make_exception_ptr(vesko::media::PlayerError("property unavailable")));
        p->finish();
        return p->future();
    }

    QString lastUrl() const { return opens.isEmpty() ? QString() : opens.last().url; }
    // A header of the last open, "" when it had none of that name.
    QString header(const QString &name) const
    {
        if (opens.isEmpty())
            return {};
        for (const vesko::media::HttpHeader &h : opens.last().headers)
            if (h.name == name)
                return h.value;
        return {};
    }
    bool hasHeader(const QString &name) const
    {
        if (opens.isEmpty())
            return false;
        return std::any_of(opens.last().headers.cbegin(), opens.last().headers.cend(),
                           [&](const vesko::media::HttpHeader &h) { return h.name == name; });
    }
    // The picture moves: a position report as libmpv sends them.
    void plays(qint64 fromMs = 400) { emit positionChanged(fromMs); }
};

} // namespace testutil
