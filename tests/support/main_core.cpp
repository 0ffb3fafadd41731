#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/assets.h"

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
