#pragma once

// Tests in a real OpenGL window. A test program runs offscreen, where there is no OpenGL, so such
// a test starts its own program again under Xvfb (Mesa's software renderer), limited to itself,
// and checks the outcome; inside that run the test does the real work.

#include <QCoreApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>

namespace testutil {

inline bool insideXvfbRun()
{
    return qEnvironmentVariableIsSet("VESKO_XVFB_CHILD");
}

// Runs the current test again under Xvfb and reports what happened there as its own outcome.
inline void rerunUnderXvfb(std::chrono::milliseconds limit = std::chrono::minutes(7))
{
    using namespace Qt::StringLiterals;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VESKO_XVFB_CHILD"_s, u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"LIBGL_ALWAYS_SOFTWARE"_s, u"1"_s);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed";
        return;
    }
    // The project's runner lets the server choose a free display: tests run side by side.
    p.start(u"bash"_s, {QStringLiteral(VESKO_SOURCE_DIR "/scripts/xvfb.sh"), u"1280x720"_s,
                        QCoreApplication::applicationFilePath(), u"--gtest_filter="_s + filter});
    ASSERT_TRUE(p.waitForStarted(10000)) << "bash could not be started";
    const bool finished = p.waitForFinished(int(limit.count()));
    const QString out = QString::fromLocal8Bit(p.readAll());
    ASSERT_TRUE(finished) << "timed out:\n" << out.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    if (out.contains(u"[  SKIPPED ] 1 test"_s)) {
        GTEST_SKIP() << "skipped under Xvfb:\n" << out.toStdString();
        return;
    }
    EXPECT_TRUE(out.contains(u"[  PASSED  ] 1 test"_s)) << out.toStdString();
}

// Call before the first window. Mesa's driver is unloaded when the display closes, before the
// leak check at exit; its one-time allocations would then be reported from an unknown module that
// no suppression can name. Kept loaded, its globals still reach them and nothing is reported.
inline void useSoftwareOpenGl()
{
#ifdef VESKO_MULTIARCH
    static void *driver = dlopen("/usr/lib/" VESKO_MULTIARCH "/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    Q_UNUSED(driver);
#endif
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace testutil

// The first line of a test that needs the real window: outside Xvfb it reruns itself there.
#define RUN_UNDER_XVFB()                                                                                               \
    if (!testutil::insideXvfbRun()) {                                                                                  \
        testutil::rerunUnderXvfb();                                                                                    \
        return;                                                                                                        \
    }
