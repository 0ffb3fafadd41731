// Opens the real interface in a window, hands the state a vendor bulletin (header announcements,
// a message, ticker items and an update offer whose installer a loopback fake serves slowly) and
// saves pictures of the announcement bar, the message, the news list and the update dialog in the
// middle of its download. Nothing is ever started: the dialog's launcher and exit only record.
// Run it through tools/notices_shots.sh, which gives it a virtual display and a language.
//
//   notices_gallery OUT_DIR [lang]

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "app/application.h"
#include "home/update_controller.h"
#include "shell/navigator.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/fake_vendor.h"
#include "support/offline_services.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::waitFor;

namespace {

void settle(std::chrono::milliseconds ms)
{
    waitFor([] { return false; }, ms);
}

// A check that refuses, so even a finished download is never started.
struct Refuse : platform::InstallerCheck {
    bool verify(const QString &) const override { return false; }
};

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
        std::fprintf(stderr, "usage: notices_gallery OUT_DIR [ru|uk|en]\n");
        return 2;
    }
    const QDir out(args.at(1));
    QDir().mkpath(out.path());
    const QString lang = args.size() > 2 ? args.at(2) : u"uk"_s;

    QTemporaryDir data;
    QFile settings(data.filePath(u"settings.json"_s));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(uR"({"lang":"%1","lang_set":true,"intro_ok":true,"news_on":false})"_s.arg(lang).toUtf8());
    settings.close();

    testutil::FakeVendor vendor;
    vendor.serveFile(u"/dl/VeskoTV-setup.exe"_s, QByteArray(4'000'000, 'v'), true, 1500ms);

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
    if (!waitFor([&] { return (nav = app.shell()->navigator()) && nav->depth() == 1 && app.state()->ready(); }))
        return 1;
    settle(1000ms);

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
    auto topIs = [&](const char *name) {
        return nav->topRoute() && nav->topRoute()->objectName() == QLatin1String(name);
    };
    auto key = [&](Qt::Key k) {
        QTest::keyClick(&window, k);
        settle(200ms);
    };

    const Json bulletin = {
        {"ok", true},
        {"ads",
         {{"header",
           {{{"text", "Vesko TV Pro: без рекламы и с записью эфира"},
             {"url", "https://vesko.example/pro"},
             {"link_text", ""}},
            {{"text", "Новые плейлисты недели"}, {"url", ""}}}},
          {"ticker", {{{"text", "Поддержите проект"}, {"url", "https://vesko.example/donate"}}}}}},
        {"news",
         {{{"title", "Вышла версия 2.4 для Windows"}, {"url", "https://vesko.example/news/24"}},
          {{"title", "Как добавить свой плейлист: пошаговая инструкция с картинками для начинающих пользователей "
                     "и тех, кто раньше не смотрел телевидение через интернет"},
           {"url", "https://vesko.example/news/howto"}}}},
        {"inbox",
         {{{"id", 7},
           {"text", "Спасибо, что пользуетесь Vesko TV! В новой версии появились субтитры и быстрый поиск каналов."},
           {"url", "https://vesko.example/whatsnew"},
           {"link_text", ""}}}},
        {"update",
         {{"version", "2.4.0"},
          {"url", toStd(vendor.url(u"/dl/VeskoTV-setup.exe"_s))},
          {"notes", "Субтитры, быстрый поиск каналов и исправления воспроизведения."},
          {"size", 4000000}}}};
    app.state()->takeBulletin(ServiceBulletin{bulletin});

    if (!waitFor([&] { return topIs("inboxDialog"); }))
        ++failures;
    shot("01-inbox");
    key(Qt::Key_Escape);

    if (!waitFor([&] { return topIs("updateDialog"); }))
        ++failures;
    if (auto *updater = nav->topRoute()->findChild<UpdateController *>(u"updater"_s)) {
        UpdateController::Deps deps;
        deps.makeCheck = [] { return std::make_unique<Refuse>(); };
        deps.launch = [](const QString &, const QStringList &) { return false; };
        deps.exit = [](int) {};
        deps.site = u"https://vesko.example"_s;
        updater->setDeps(deps);
        shot("02-update");
        key(Qt::Key_Return);
        if (!waitFor([&] { return updater->percent() >= 25 && updater->percent() < 100; }, 20s))
            ++failures;
        shot("03-update-downloading");
        if (!waitFor([&] { return !updater->error().isEmpty(); }, 20s))
            ++failures;
        shot("04-update-refused");
    } else {
        ++failures;
    }
    key(Qt::Key_Escape);
    waitFor([&] { return nav->depth() == 1; });

    key(Qt::Key_Down);
    shot("05-header-bar");

    app.shell()->openTickerList();
    if (!waitFor([&] { return topIs("tickerListDialog"); }))
        ++failures;
    shot("06-news-list");
    return failures ? 1 : 0;
}
