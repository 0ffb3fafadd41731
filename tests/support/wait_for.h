#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QString>
#include <QThread>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "core/json.h"

namespace testutil {

using namespace std::chrono_literals;

// Runs the event loop until `pred` holds or the time runs out; returns whether it held.
inline bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout = 10s)
{
    QDeadlineTimer deadline(timeout);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Waits for a future while the event loop runs; rethrows its failure.
template <typename T>
T await(QFuture<T> f, std::chrono::milliseconds timeout = 30s)
{
    if (!waitFor([&] { return f.isFinished(); }, timeout))
        throw std::runtime_error("await: timed out");
    if constexpr (std::is_void_v<T>) {
        f.waitForFinished(); // rethrows a stored exception
    } else {
        return f.result();
    }
}

// The failure message of a future, or nothing when it succeeded.
template <typename T>
std::optional<QString> failureOf(QFuture<T> f, std::chrono::milliseconds timeout = 30s)
{
    try {
        if constexpr (std::is_void_v<T>)
            await(f, timeout);
        else
            (void)await(f, timeout);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

inline QString sharedData(const QString &rel)
{
    return QString::fromUtf8(VESKO_SHARED_DATA "/") + rel;
}

} // namespace testutil
