#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "state/app_state.h"
#include "core/store.h"
#include "platform/gamepad.h"
#include "platform/url_launcher.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "shell/common.h"
#include "shell/dialogs.h"
#include "home/home_controller.h"
#include "shell/input_filter.h"
#include "shell/navigator.h"
#include "shell/qr_code.h"

namespace platform = vesko::platform;

using testutil::waitFor;
using namespace Qt::Literals::StringLiterals;
using namespace vesko;

namespace {

QFuture<bool> answered(bool yes)
{
    QPromise<bool> p;
    p.start();
    p.addResult(yes);
    p.finish();
    return p.future();
}

// A section page with something of its own to close, or nothing.
class PageWithBack : public Route
{
public:
    bool handles = false;
    int asked = 0;
    bool back() override
    {
        ++asked;
        return handles;
    }
};

} // namespace

TEST(HomeBack, SectionsPagesAndTheExitQuestion)
{
    struct Case {
        int section;
        bool pageHandles;
        bool answer;
        int expectedSection;
        bool asked;
        int exitCode; // -1: still running
    };
    const Case cases[] = {
        {HomeController::Movies, true, false, HomeController::Movies, false, -1},
        {HomeController::Movies, false, false, HomeController::Tv, false, -1},
        {HomeController::Music, true, false, HomeController::Music, false, -1},
        {HomeController::Music, false, false, HomeController::Tv, false, -1},
        {HomeController::Settings, true, false, HomeController::Settings, false, -1},
        {HomeController::Settings, false, false, HomeController::Tv, false, -1},
        {HomeController::Tv, true, false, HomeController::Tv, false, -1},
        {HomeController::Tv, false, false, HomeController::Tv, true, -1},
        {HomeController::Tv, false, true, HomeController::Tv, true, 0},
    };
    for (const Case &c : cases) {
        QString question;
        int exitCode = -1;
        HomeController::Deps deps;
        deps.confirm = [&](const QString &q) {
            question = q;
            return answered(c.answer);
        };
        deps.exit = [&](int code) { exitCode = code; };
        HomeController home(nullptr, nullptr, deps);
        PageWithBack page;
        page.handles = c.pageHandles;
        home.setSection(c.section);
        home.setCurrentPage(&page);
        home.back();
        EXPECT_EQ(page.asked, 1) << "the page shown is asked first";
        QCoreApplication::processEvents();
        EXPECT_EQ(home.section(), c.expectedSection) << c.section << c.pageHandles;
        EXPECT_EQ(question, c.asked ? u"Выйти из программы?"_s : QString()) << c.section;
        EXPECT_EQ(exitCode, c.exitCode) << c.section << c.answer;
    }
}

TEST(Common, TimeTextsAndLevels)
{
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
    p.start(zbar, {u"--quiet"_s, u"--raw"_s, file});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), address);
}

TEST(Gamepad, MapperTurnsButtonsAndStickIntoKeys)
{
    using B = platform::GamepadMapper::Button;
    QList<std::pair<int, bool>> keys;
    platform::GamepadMapper m([&](int key, bool rep) { keys.append({key, rep}); });
    m.buttonDown(B::A, 0);
    m.buttonDown(B::B, 0);
    m.buttonDown(B::Start, 0);
    EXPECT_EQ(keys, (QList<std::pair<int, bool>>{{Qt::Key_Select, false}, {Qt::Key_Back, false}, {Qt::Key_Select, false}}));

    // Held d-pad: one press, then repeats after the delay, one per interval, none after release.
    keys.clear();
    m.buttonDown(B::Down, 1000);
    m.tick(1000 + 399);
    EXPECT_EQ(keys.size(), 1);
    m.tick(1000 + 400);
    m.tick(1000 + 450);
    m.tick(1000 + 490);
    EXPECT_EQ(keys.size(), 3);
    // A late timer yields one step, not a burst.
    m.tick(1000 + 2000);
    EXPECT_EQ(keys.size(), 4);
    m.buttonUp(B::Down, 3100);
    m.tick(5000);
    EXPECT_EQ(keys.size(), 4);
    for (const auto &k : keys)
        EXPECT_EQ(k.first, Qt::Key_Down);

    // The stick with hysteresis: a small wobble around the threshold does not chatter.
    keys.clear();
    m.stick(0, 20000, 0);
    m.stick(0, 12000, 10);
    m.stick(0, 20000, 20);
    EXPECT_EQ(keys.size(), 1);
    m.stick(0, 2000, 30);
    m.stick(0, -30000, 40);
    m.stick(1, 30000, 50);
    EXPECT_EQ(keys, (QList<std::pair<int, bool>>{{Qt::Key_Right, false}, {Qt::Key_Left, false}, {Qt::Key_Down, false}}));
}

TEST(Gamepad, InjectedControllerEventsReachTheWindowAsKeys)
{
    QQuickWindow window;
    QList<int> received;
    struct Spy : QObject {
        QList<int> *out;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                out->append(static_cast<QKeyEvent *>(e)->key());
            return false;
        }
    } spy;
    spy.out = &received;
    window.installEventFilter(&spy);
    platform::Gamepad pad(&window);
    if (!pad.available())
        GTEST_SKIP() << "SDL game controllers are not available here";
    EXPECT_EQ(pad.connectedCount(), 0);
    ASSERT_TRUE(pad.injectButton(platform::GamepadMapper::Button::A, true));
    ASSERT_TRUE(pad.injectButton(platform::GamepadMapper::Button::Right, true));
    pad.poll();
    EXPECT_EQ(received, (QList<int>{Qt::Key_Select, Qt::Key_Right}));
}
