#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/assets.h"
#include "core/telegram.h"
#include "core/weather.h"

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    // A state started by a test refreshes the weather and fetches the default news channel; it
    // must never reach the real services. Port 9 on loopback refuses; tests of the weather and
    // the news point them at their own fakes.
    vesko::weather::hosts() = {u"http://127.0.0.1:9"_s, u"http://127.0.0.1:9"_s};
    vesko::telegram::source().base = u"http://127.0.0.1:9/s/"_s;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
