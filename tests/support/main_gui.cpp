#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/assets.h"
#include "core/weather.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    // A state started by a test refreshes the weather; it must never reach the real service. Port 9
    // on loopback refuses; tests of the weather point the hosts at their own fakes.
    vesko::weather::hosts() = {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9")};
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
