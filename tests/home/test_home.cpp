/*
 * Checks how HomeController handles Back and the resuming of the last channel, with one table of
 * cases per test. The Back test gives it a page that counts its calls, a confirm that has already
 * answered and an exit that only records the code, then compares section, question and code. The
 * resume test fills a store and a channel list, puts one or two routes on a navigator and counts
 * the signals. Each case builds its own controller, so nothing carries over between rows.
 */
#include <QCoreApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "core/store.h"
#include "home/home_controller.h"
#include "shell/navigator.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/qt_print.h"
#include "support/state_with_lists.h"

using namespace Qt::Literals::StringLiterals;
using namespace vesko;

namespace {

// The future is finished before it is handed over, so the question is answered without a dialog.
// The promise has to be started before it takes the result, and the future completes only with
// finish().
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
    // Back is offered to the page, then leads to Tv, and only from Tv asks to exit. Movies with a
    // page that declines ends on Tv with no question; Tv with a page that declines asks, and a yes
    // gives exit code 0.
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
        // Anything the controller queued on the answer gets to run before the outcome is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(home.section(), c.expectedSection) << c.section << c.pageHandles;
        EXPECT_EQ(question, c.asked ? u"Выйти из программы?"_s : QString()) << c.section;
        EXPECT_EQ(exitCode, c.exitCode) << c.section << c.answer;
    }
}

using ListState = testutil::StateWithLists;

TEST(HomeResume, AsksTheTvPageOnceForAChannelThatExists)
{
    struct Case {
        const char *what;
        bool resumeTv;
        QString lastChannel;
        bool pageOnTop; // another page covers the home page
        bool asked;
    };
    const Case cases[] = {
        {"a channel that exists", true, u"News"_s, false, true},
        {"switched off", false, u"News"_s, false, false},
        {"a channel that is gone", true, u"Gone"_s, false, false},
        {"no last channel", true, QString(), false, false},
        {"another page over the home page", true, u"News"_s, true, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        // Both settings are in place before resume() is called. The list below holds only News, so
        // Gone stands for a channel that has left it.
        store.set(keys::resumeTv, c.resumeTv);
        store.set(keys::lastChannel, toStd(c.lastChannel));
        ListState state(&store);
        Channel news;
        news.name = u"News"_s;
        news.group = u"Новостные"_s;
        state.setChannels({news});
        Shell shell(Shell::Deps{});
        Navigator nav;
        shell.setNavigator(&nav);
        auto *homePage = new Route;
        nav.pushRoute(homePage);
        if (c.pageOnTop)
            nav.pushRoute(new Route);
        HomeController home(&state, &shell, HomeController::Deps{});
        // With pageOnTop the home page is still on the navigator but no longer its top route, and
        // that alone has to keep the signal back.
        home.setPage(homePage);
        QSignalSpy asked(&home, &HomeController::resumeRequested);
        home.resume();
        home.resume(); // once per home screen
        ASSERT_EQ(asked.count(), c.asked ? 1 : 0) << c.what;
        if (c.asked) {
            EXPECT_EQ(asked.first().first().toString(), c.lastChannel) << c.what;
        }
    }
}
