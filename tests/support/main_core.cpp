/*
 * Runs the linked tests under a QCoreApplication, with no GUI.
 */
#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/assets.h"
#include "support/offline_services.h"

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Has to come while app still exists, since it turns the event loop.
    testutil::letRequestsEnd();
    return failed;
}
