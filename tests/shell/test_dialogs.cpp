/*
 * Drives the dialogs and the Picture element through a real Application in a window, with key
 * presses and mouse clicks. A dialog call returns a QFuture, so a test opens the dialog, waits
 * until the right item has the focus, sends input, waits for the future and then checks the answer
 * and the navigator's depth. Depth 1 is the home page alone, 2 means a dialog lies on it. The
 * toast test needs none of this and uses a Dialogs object by itself.
 */
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/application.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "shell/dialogs.h"
#include "shell/navigator.h"
#include "shell/shell.h"

using testutil::waitFor;
using namespace vesko;
using namespace Qt::Literals::StringLiterals;

namespace {

// The real interface in an offscreen window, without the state's background work.
struct Ui {
    // Members are destroyed in reverse order: the application goes first, while the window it
    // points to and the directory with its settings still exist.
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<Application> app;

    Ui()
    {
        // The settings are written and closed before the application is made, so it finds a chosen
        // language and an accepted intro from the start.
        QFile f(dir.path() + u"/settings.json"_s);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"lang":"ru","lang_set":true,"intro_ok":true})");
        f.close();
        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
        // start() returns an error text, and an empty one means success.
        if (!app->start().isEmpty())
            ADD_FAILURE() << "the interface did not start";
        window.show();
        waitFor([this] { return nav() && nav()->depth() == 1; });
    }
    Navigator *nav() const { return app->shell()->navigator(); }
    Dialogs *dialogs() const { return app->dialogs(); }
    QQuickItem *focused() const { return window.activeFocusItem(); }
};

} // namespace

TEST(Dialogs, ConfirmYieldsFalseWhenClosedAnyOtherWay)
{
    Ui ui;
    Navigator *nav = ui.nav();
    ASSERT_TRUE(nav);
    struct Case {
        const char *how;
        std::function<void()> close;
        bool expected;
    };
    // "yes" has the focus when the question opens, so Return alone accepts, while Left moves to
    // the other button first. The point (20, 700) is near the bottom left corner of the 1280 × 720
    // window, away from the panel.
    const Case cases[] = {
        {"Da (focused first)", [&] { QTest::keyClick(&ui.window, Qt::Key_Return); }, true},
        {"Net",
         [&] {
             QTest::keyClick(&ui.window, Qt::Key_Left);
             QTest::keyClick(&ui.window, Qt::Key_Space);
         },
         false},
        {"Escape", [&] { QTest::keyClick(&ui.window, Qt::Key_Escape); }, false},
        {"Back key", [&] { QTest::keyClick(&ui.window, Qt::Key_Back); }, false},
        {"click outside", [&] { QTest::mouseClick(&ui.window, Qt::LeftButton, {}, QPoint(20, 700)); }, false},
    };
    for (const Case &c : cases) {
        QFuture<bool> answer = ui.dialogs()->confirm(u"Удалить?"_s);
        // Depth alone is not enough: a key sent before "yes" has the focus would not reach the
        // button. The question is opened anew for each case, so the depth has to be back at 1 by
        // the end of every round.
        ASSERT_TRUE(waitFor([&] { return nav->depth() == 2 && ui.focused() && ui.focused()->objectName() == u"yes"; }))
            << c.how;
        c.close();
        ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }, std::chrono::seconds(5))) << c.how;
        EXPECT_EQ(answer.result(), c.expected) << c.how;
        EXPECT_EQ(nav->depth(), 1) << c.how;
    }
}

TEST(Dialogs, AskTextHidesAPasswordAndReturnsTheRealText)
{
    Ui ui;
    Navigator *nav = ui.nav();
    ASSERT_TRUE(nav);
    Dialogs::AskOptions options;
    options.password = true;
    QFuture<std::optional<QString>> answer = ui.dialogs()->askText(u"Пароль"_s, options);
    ASSERT_TRUE(waitFor([&] { return ui.focused() && ui.focused()->objectName() == u"field"; }));
    // QTest types one character per call, as a user would, so the text passes through the field's
    // own key handling.
    for (char ch : std::string("s3cret word"))
        QTest::keyClick(&ui.window, ch);
    // "s3cret word" has 6 + 1 + 4 = 11 characters, the space included, so eleven dots are
    // expected. The mask affects only displayText; the answer below carries the typed text.
    EXPECT_EQ(ui.focused()->property("displayText").toString(), QString(11, QChar(u'•')));
    QTest::keyClick(&ui.window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
    EXPECT_EQ(answer.result(), std::optional<QString>(u"s3cret word"_s));
    EXPECT_EQ(nav->depth(), 1);

    // Cancelled: nothing; the initial text comes back untrimmed when accepted as it is.
    options = {};
    options.initial = u"  http://x  "_s;
    answer = ui.dialogs()->askText(u"Адрес"_s, options);
    ASSERT_TRUE(waitFor([&] { return nav->depth() == 2; }));
    QTest::keyClick(&ui.window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
    // A cancelled dialog gives nullopt, which differs from an accepted empty text.
    EXPECT_EQ(answer.result(), std::nullopt);
    answer = ui.dialogs()->askText(u"Адрес"_s, options);
    ASSERT_TRUE(waitFor([&] { return ui.focused() && ui.focused()->objectName() == u"field"; }));
    QTest::keyClick(&ui.window, Qt::Key_Enter);
    ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
    EXPECT_EQ(answer.result(), std::optional<QString>(u"  http://x  "_s));
}

TEST(Dialogs, ToastReplacesTheShownMessage)
{
    // Made without a shell: the toast's text and its timer are looked at through this object
    // alone.
    Dialogs dialogs(nullptr);
    Dialogs *d = &dialogs;
    d->toast(u"Первое"_s);
    EXPECT_TRUE(d->toastShown());
    d->toast(u"Второе"_s);
    EXPECT_EQ(d->toastText(), u"Второе");
    // Nothing closes the toast here; it has to go away by itself within five seconds.
    EXPECT_TRUE(waitFor([&] { return !d->toastShown(); }, std::chrono::seconds(5)));
}

TEST(Picture, FallsBackOnEveryFailure)
{
    testutil::HttpServer server;
    server.route(u"/missing.png"_s, testutil::HttpResponse::error(404));
    Ui ui;
    QQmlComponent c(ui.app->engine());
    // The alias exposes the inner Picture as property "p" of the root, where C++ can fetch it.
    c.setData("import QtQuick\nimport Vesko.Shell\nItem { property alias p: pic\n Picture { id: pic; width: 100; "
              "height: 100 } }",
              QUrl::fromLocalFile(QDir::tempPath() + u"/pic.qml"_s));
    std::unique_ptr<QObject> root(c.create());
    ASSERT_TRUE(root) << c.errorString().toStdString();
    // This sets only the visual parent; the unique_ptr still owns the item. It is declared after
    // ui, so the item is deleted before the window and the engine.
    static_cast<QQuickItem *>(root.get())->setParentItem(ui.window.contentItem());
    QObject *pic = root->property("p").value<QObject *>();
    ASSERT_TRUE(pic);
    struct Case {
        QString source;
        bool fallback;
    };
    const Case cases[] = {
        {QString(), true},
        {u"asset:logos/no-such-logo.png"_s, true},
        {u"asset:vesko_logo.png"_s, false},
        {QDir(QString::fromUtf8(VESKO_SOURCE_DIR)).absoluteFilePath(u"assets/vesko_logo.png"_s), false},
        {u"/no/such/file.png"_s, true},
        {server.url(u"/missing.png"_s), true},
    };
    for (const Case &c : cases) {
        pic->setProperty("source", c.source);
        // Loading is asynchronous; give it time to settle either way.
        QTest::qWait(c.fallback ? 300 : 0);
        EXPECT_TRUE(
            waitFor([&] { return pic->property("showsFallback").toBool() == c.fallback; }, std::chrono::seconds(5)))
            << c.source.toStdString();
    }
}
