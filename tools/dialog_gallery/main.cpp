// Opens the real interface in a window and saves a picture of the home screen and of every shared
// dialog, the way a reviewer would want to see them. Run it through tools/trial.sh dialog_gallery,
// which gives it a virtual display and a language.
//
//   dialog_gallery OUT_DIR [lang]

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "app/application.h"
#include "support/trial.h"
#include "support/wait_for.h"
#include "shell/dialogs.h"
#include "shell/navigator.h"
#include "shell/shell.h"

using namespace Qt::StringLiterals;

using testutil::waitFor;
using namespace vesko;
using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "dialog_gallery OUT_DIR [ru|uk|en]");
    if (!args)
        return 2;
    const auto data = trial::dataFolder(uR"({"lang":"%1","lang_set":true,"intro_ok":true})"_s.arg(args->lang));
    if (!data)
        return 1;

    // The pictures are named in the order a reviewer reads them.
    trial::Run run(*args, {.numbered = false});
    Application *app = run.launch(data->path());
    if (!app)
        return 1;
    QQuickWindow &window = run.window();
    Navigator *nav = nullptr;
    if (!run.check(waitFor([&] { return (nav = app->shell()->navigator()) && nav->depth() == 1; }), "the home screen"))
        return run.finish();

    auto shot = [&](const char *name) { run.shot(name, 700ms); };
    auto closeTop = [&] {
        QTest::keyClick(&window, Qt::Key_Escape);
        run.check(waitFor([&] { return nav->depth() == 1; }), "the dialog closes");
    };
    Dialogs *d = app->dialogs();

    trial::settle(1500ms);
    shot("01-home");

    d->confirm(u"Выйти из программы?"_s);
    waitFor([&] { return nav->depth() == 2; });
    shot("02-confirm");
    closeTop();

    Dialogs::AskOptions plain;
    plain.hint = u"http://192.168.1.10:8096"_s;
    plain.initial = u"http://192.168.1."_s;
    d->askText(u"Адрес сервера"_s, plain);
    waitFor([&] { return nav->depth() == 2; });
    for (char ch : QByteArray("20:8096"))
        QTest::keyClick(&window, ch);
    shot("03-ask-text");
    closeTop();

    Dialogs::AskOptions password;
    password.password = true;
    d->askText(u"Пароль (если нет — оставьте пустым)"_s, password);
    waitFor([&] { return nav->depth() == 2; });
    for (char ch : QByteArray("secret"))
        QTest::keyClick(&window, ch);
    shot("04-ask-password");
    closeTop();

    d->showLink(u"Jellyfin"_s, u"https://jellyfin.org/downloads/"_s);
    waitFor([&] { return nav->depth() == 2; });
    shot("05-link");
    // "Open" on a machine without a browser: the dialog stays and a message says so.
    QTest::keyClick(&window, Qt::Key_Return);
    waitFor([&] { return d->toastShown(); }, 5s);
    shot("06-link-no-browser");
    closeTop();
    d->hideToast();

    d->toast(u"Медиасервер подключён"_s);
    shot("07-toast");

    return run.finish();
}
