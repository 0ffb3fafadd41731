#pragma once

#include "core/telegram.h"
#include "core/weather.h"

namespace testutil {

// A program state started for a test, a trial or a benchmark refreshes the weather and reads the
// news channel; it must never reach the real services. Port 9 on loopback refuses at once; what
// needs them points them at its own fakes afterwards.
inline void keepServicesOffline()
{
    vesko::weather::hosts() = {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9")};
    vesko::telegram::source().base = QStringLiteral("http://127.0.0.1:9/s/");
}

} // namespace testutil
