#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "core/net.h"
#include "core/telegram.h"
#include "core/vesko_api.h"
#include "core/weather.h"

namespace testutil {

// A program state started for a test, a trial or a benchmark refreshes the weather, reads the
// news channel and asks the vendor for its bulletin; it must never reach the real services. Port 9
// on loopback refuses at once; the vendor is left out, as in a build without one. What needs them
// points them at its own fakes afterwards.
inline void keepServicesOffline()
{
    vesko::vendor::setServiceUrl(QString());
    vesko::weather::hosts() = {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9")};
    vesko::telegram::source().base = QStringLiteral("http://127.0.0.1:9/s/");
}

// Those refusals, like any request a test leaves running, end only when their thread's event
// loop turns; a test program that ended at once would leave their objects behind, read as leaks
// by the sanitizer whenever the last test finished before the refusal came in.
inline void letRequestsEnd(std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const QDeadlineTimer deadline(limit);
    while (vesko::net::transfersInFlight() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
}

} // namespace testutil
