#pragma once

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

} // namespace testutil
