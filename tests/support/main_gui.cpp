#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/assets.h"
#include "core/telegram.h"

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    // A state started for real fetches the default news channel; tests stay on this machine (a
    // port that refuses connections), and those about news point it at their own server.
    vesko::telegram::source().base = u"http://127.0.0.1:9/s/"_s;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
