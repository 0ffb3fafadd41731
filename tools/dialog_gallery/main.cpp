// Opens the real interface in a window and saves a picture of the home screen and of every shared
// dialog, the way a reviewer would want to see them. Run it through tools/dialog_shots.sh, which
// gives it a virtual display and a language.
//
//   dialog_gallery OUT_DIR [lang]

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "app/application.h"
#include "support/offline_services.h"
#include "support/wait_for.h"
#include "shell/dialogs.h"
#include "shell/navigator.h"
#include "shell/shell.h"

using namespace Qt::StringLiterals;

using testutil::waitFor;
using namespace vesko;
using namespace std::chrono_literals;

namespace {

void settle(std::chrono::milliseconds ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication qapp(argc, argv);
    testutil::keepServicesOffline();
    QGuiApplication::setOrganizationName(u"Vesko"_s);
    QGuiApplication::setApplicationName(u"Vesko TV"_s);
    const QStringList args = qapp.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: dialog_gallery OUT_DIR [ru|uk|en]\n");
        return 2;
    }
    const QDir out(args.at(1));
    QDir().mkpath(out.path());
    const QString lang = args.size() > 2 ? args.at(2) : u"uk"_s;

    QTemporaryDir data;
    QFile settings(data.filePath(u"settings.json"_s));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(uR"({"lang":"%1","lang_set":true,"intro_ok":true})"_s.arg(lang).toUtf8());
    settings.close();

    QQuickWindow window;
    window.setTitle(u"Vesko TV"_s);
    window.resize(1280, 720);
    Application app(&window, {u"vesko_tv"_s}, Application::Options{data.path(), true});
    if (const QString err = app.start(); !err.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
    }
    window.show();
    Navigator *nav = nullptr;
    if (!waitFor([&] { return (nav = app.shell()->navigator()) && nav->depth() == 1; }))
        return 1;

    int failures = 0;
    auto shot = [&](const char *name) {
        settle(700ms); // animations (focus scale, fades) end
        const QString file = out.filePath(QString::fromLatin1(name) + u".png"_s);
        if (!window.grabWindow().save(file)) {
            ++failures;
            std::fprintf(stderr, "could not save %s\n", qPrintable(file));
            return;
        }
        std::printf("%s\n", qPrintable(file));
    };
    auto closeTop = [&] {
        QTest::keyClick(&window, Qt::Key_Escape);
        if (!waitFor([&] { return nav->depth() == 1; }))
            ++failures;
    };
    Dialogs *d = app.dialogs();

    settle(1500ms);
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

    return failures ? 1 : 0;
}
