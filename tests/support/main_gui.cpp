/*
 * Runs the linked tests under a QGuiApplication, with outside services kept offline.
 */
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/assets.h"
#include "support/offline_services.h"

int main(int argc, char **argv)
{
    // Must precede QGuiApplication, which picks its platform plugin on construction; a non-empty
    // value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    testutil::keepServicesOffline();
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    testutil::letRequestsEnd();
    return failed;
}
