// Opens the real interface in a window, hands the state a vendor bulletin (header announcements,
// a message, ticker items and an update offer whose installer a loopback fake serves slowly) and
// saves pictures of the announcement bar, the message, the news list and the update dialog in the
// middle of its download. Nothing is ever started: the dialog's launcher and exit only record.
// Run it through tools/trial.sh notices_gallery, which gives it a virtual display and a language.
//
//   notices_gallery OUT_DIR [lang]

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

#include "app/application.h"
#include "home/update_controller.h"
#include "shell/navigator.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/fake_vendor.h"
#include "support/trial.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::waitFor;

namespace {

// A check that refuses, so even a finished download is never started.
struct Refuse : platform::InstallerCheck {
    bool verify(const QString &) const override { return false; }
};

} // namespace

int main(int argc, char **argv)
{
    trial::beforeApp();
    QGuiApplication qapp(argc, argv);
    const auto args = trial::start(qapp, "notices_gallery OUT_DIR [ru|uk|en]");
    if (!args)
        return 2;
    const auto data =
        trial::dataFolder(uR"({"lang":"%1","lang_set":true,"intro_ok":true,"news_on":false})"_s.arg(args->lang));
    if (!data)
        return 1;

    testutil::FakeVendor vendor;
    vendor.serveFile(u"/dl/VeskoTV-setup.exe"_s, QByteArray(4'000'000, 'v'), true, 1500ms);

    trial::Run run(*args, {.numbered = false});
    Application *started = run.launch(data->path());
    if (!started)
        return 1;
    Application &app = *started;
    Navigator *nav = nullptr;
    if (!run.check(
            waitFor([&] { return (nav = app.shell()->navigator()) && nav->depth() == 1 && app.state()->ready(); }),
            "the home screen"))
        return run.finish();
    trial::settle(1000ms);

    auto shot = [&](const char *name) { run.shot(name, 700ms); };
    auto topIs = [&](const char *name) {
        return nav->topRoute() && nav->topRoute()->objectName() == QLatin1String(name);
    };
    auto key = [&](Qt::Key k) { run.key(k, 200ms); };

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

    run.check(waitFor([&] { return topIs("inboxDialog"); }), "the message");
    shot("01-inbox");
    key(Qt::Key_Escape);

    run.check(waitFor([&] { return topIs("updateDialog"); }), "the update offer");
    if (auto *updater = nav->topRoute()->findChild<UpdateController *>(u"updater"_s)) {
        UpdateController::Deps deps;
        deps.makeCheck = [] { return std::make_unique<Refuse>(); };
        deps.launch = [](const QString &, const QStringList &) { return false; };
        deps.exit = [](int) {};
        deps.site = u"https://vesko.example"_s;
        updater->setDeps(deps);
        shot("02-update");
        key(Qt::Key_Return);
        run.check(waitFor([&] { return updater->percent() >= 25 && updater->percent() < 100; }, 20s),
                  "the download under way");
        shot("03-update-downloading");
        run.check(waitFor([&] { return !updater->error().isEmpty(); }, 20s), "the unsigned download refused");
        shot("04-update-refused");
    } else {
        run.check(false, "the update dialog's controller");
    }
    key(Qt::Key_Escape);
    waitFor([&] { return nav->depth() == 1; });

    key(Qt::Key_Down);
    shot("05-header-bar");

    app.shell()->openTickerList();
    run.check(waitFor([&] { return topIs("tickerListDialog"); }), "the news list");
    shot("06-news-list");
    return run.finish();
}
