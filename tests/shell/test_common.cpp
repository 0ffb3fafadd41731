/*
 * Tests small shell helpers one by one: time texts, alert titles, OK keys, the address check in
 * front of the browser, and the QR picture. The first two tests change state of the whole process,
 * the TZ variable and the URL launcher, and put it back at their end. They check with EXPECT
 * rather than ASSERT, so a failed check still reaches that clean-up.
 */
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/url_launcher.h"
#include "shell/common.h"
#include "shell/dialogs.h"
#include "shell/qr_code.h"
#include "support/qt_print.h"

namespace platform = vesko::platform;

using namespace Qt::Literals::StringLiterals;
using namespace vesko;

TEST(Common, TimeTextsAndLevels)
{
    // Etc zones carry the POSIX sign, so GMT-3 lies three hours east and timestamp 0 must read
    // 03:00. tzset() makes the C library reread TZ; it is called again after the variable is
    // removed, or later tests would keep this zone.
    qputenv("TZ", "Etc/GMT-3"); // UTC+3
    tzset();
    EXPECT_EQ(Common::hhmmTs(0), u"03:00");
    EXPECT_EQ(Common::hhmm(QDateTime(QDate(2026, 1, 2), QTime(7, 5))), u"07:05");
    EXPECT_EQ(Common::hhmm(QDateTime(QDate(2026, 1, 2), QTime(23, 59))), u"23:59");
    qunsetenv("TZ");
    tzset();

    EXPECT_EQ(Common::levelTitle(u"red"_s), u"🔴 ТРЕВОГА: РАКЕТЫ / КАБ");
    EXPECT_EQ(Common::levelTitle(u"yellow"_s), u"🟡 ТРЕВОГА: БПЛА");
    EXPECT_EQ(Common::levelTitle(u"clear"_s), u"🟢 ОТБОЙ");
    EXPECT_EQ(Common::levelTitle(u"green"_s), QString());

    const int ok[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select};
    for (int k : ok)
        EXPECT_TRUE(Common::isOk(k)) << k;
    const int notOk[] = {Qt::Key_Escape, Qt::Key_Back, Qt::Key_Up, Qt::Key_A};
    for (int k : notOk)
        EXPECT_FALSE(Common::isOk(k)) << k;
}

TEST(OpenUrl, OnlyWebAddressesReachTheBrowser)
{
    QList<QUrl> opened;
    // The launcher holds a reference to the local list, so it must be replaced before the test
    // returns.
    platform::setUrlLauncher([&](const QUrl &u) {
        opened << u;
        return true;
    });
    struct Case {
        QString address;
        bool expected;
    };
    const Case cases[] = {
        {u"https://example.org/terms"_s, true},
        {u"http://192.168.1.5:8096/"_s, true},
        {u"  HTTPS://Example.org  "_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"ms-settings:display"_s, false},
        {u"https://"_s, false},
        {u""_s, false},
        {u"not an address"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vesko::ui::openUrl(c.address), c.expected) << c.address.toStdString();
    EXPECT_EQ(opened.size(), 3);
    platform::setUrlLauncher({});
}

TEST(QrCode, DecodesBackToItsAddress)
{
    const QString zbar = QStandardPaths::findExecutable(u"zbarimg"_s);
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    QTemporaryDir dir;
    const QString address = u"http://192.168.0.10:8096/web/index.html#!/login?server=%D0%92%D0%B4%D0%BE%D0%BC%D0%B0"_s;
    const QImage image = QrCode::render(address, 260, 10);
    ASSERT_FALSE(image.isNull());
    const QString file = dir.path() + u"/qr.png"_s;
    ASSERT_TRUE(image.save(file));
    QProcess p;
    // --raw leaves out the symbology prefix, and trimmed() drops the newline after the text, so
    // the output can be compared with the address itself.
    p.start(zbar, {u"--quiet"_s, u"--raw"_s, file});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), address);
}
