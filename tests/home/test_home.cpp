#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include "home/home_controller.h"
#include "shell/route.h"
#include "support/qt_print.h"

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
