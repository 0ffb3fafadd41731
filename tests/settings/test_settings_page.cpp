/*
 * Drives the application's interface with simulated key presses and checks what ends up on screen,
 * in the store and in the focus. Tests build a Ui with some JSON settings; its constructor points
 * network sources at a loopback HTTP server, writes the settings to a temporary directory, starts
 * the application on that directory and waits for the first route. From there a test sends keys,
 * follows the focus through object names, and polls with waitFor where the result arrives later
 * than the key press. Since the configuration being changed is process-wide, Restore guards hold
 * it for the lifetime of a test.
 */
#include <QDateTime>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include "app/application.h"
#include "core/channels/update.h"
#include "core/epg.h"
#include "core/i18n.h"
#include "core/jellyfin.h"
#include "core/radio.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "shell/dialogs.h"
#include "shell/navigator.h"
#include "settings/settings_controller.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/offline_services.h"
#include "support/qt_print.h"
#include "support/quick_items.h"
#include "support/restore.h"
#include "support/wait_for.h"

using testutil::HttpResponse;
using testutil::waitFor;
using namespace Qt::Literals::StringLiterals;
using namespace vesko;

namespace {

// The real interface on an offscreen window, started from a settings file, with the test
// playlist, the guide and the radio directory on a loopback fake.
struct Ui {
    // Members are destroyed in reverse order, so the server, declared first, outlives everything
    // that may still talk to it.
    testutil::HttpServer lists;
    // The three guards are bound to the globals during member initialisation, before the
    // constructor body overwrites those globals with loopback values.
    testutil::Restore<UpdateConfig> update{updateConfig()};
    testutil::Restore<EpgEnv> epg{epgEnv()};
    testutil::Restore<radio::Directory> radioDirectory{radio::directory()};
    QTemporaryDir dir;
    QQuickWindow window;
    std::unique_ptr<Application> app;

    // Takes the settings by value because it adds to them. The fake routes, global configuration
    // and settings file must all be in place before the application starts, since start() and
    // state()->init() may use them straight away.
    explicit Ui(Json settings)
    {
        testutil::keepServicesOffline();
        // One channel whose stream answers, so the update's liveness check keeps it.
        const QByteArray m3u =
            "#EXTM3U\n#EXTINF:-1 group-title=\"Новости\",Test News\n" + lists.url(u"/news.ts"_s).toUtf8() + "\n";
        // 'G' is 0x47, the sync byte of an MPEG transport stream, which matches the declared
        // video/mp2t type.
        lists.route(u"/news.ts"_s, HttpResponse::text(QByteArray(4096, 'G'), 200, "video/mp2t"));
        for (const char *path : {"/iptv/countries/ua.m3u", "/iptv/languages/ukr.m3u", "/iptv/index.m3u"})
            lists.route(QString::fromUtf8(path), HttpResponse::text(m3u, 200, "audio/x-mpegurl"));
        // An empty array is a valid answer with no stations, where an unrouted path would give the
        // directory client nothing to parse.
        lists.route(u"/json/stations/search"_s, HttpResponse::json("[]"));
        updateConfig().indexHost = lists.url();
        epgEnv().defaultSources.clear();
        radio::directory().mirrors = {lists.url()};
        // Set unconditionally, so a test cannot turn this on through its own settings. The
        // auto_update_h and lang values below are only defaults and give way to what the test
        // passes, as with the 12 hours in the row-walking test.
        settings["news_on"] = false;
        if (!settings.contains("auto_update_h"))
            settings["auto_update_h"] = 0;
        settings["resume_tv"] = false;
        // Taken from the clock because a fixed number would grow older with each run of the tests.
        settings["epg_time"] = QDateTime::currentSecsSinceEpoch();
        if (!settings.contains("lang")) {
            settings["lang"] = "ru";
            settings["lang_set"] = true;
        }
        QFile f(dir.path() + u"/settings.json"_s);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::fromStdString(settings.dump()));
        // Flushes the buffered JSON to disk before the application is constructed on this
        // directory.
        f.close();
        window.resize(1280, 720);
        app =
            std::make_unique<Application>(&window, QStringList{u"vesko_tv"_s}, Application::Options{dir.path(), false});
        // start() returns something empty on success. ADD_FAILURE is used because ASSERT macros
        // return from the enclosing function with a void expression, which a constructor does not
        // allow.
        if (!app->start().isEmpty())
            ADD_FAILURE() << "the interface did not start";
        window.show();
        // The navigator pointer can still be null at first, hence the check before depth(). init()
        // is called only after this wait.
        waitFor([&] { return nav() && nav()->depth() == 1; });
        app->state()->init();
    }
    // The application was given a raw pointer to the window and the path of the temporary
    // directory, so it has to go while both still exist. The explicit reset keeps that true even
    // if the members are reordered.
    ~Ui() { app.reset(); }
    Navigator *nav() const { return app->shell()->navigator(); }
    Store &store() const { return *app->store(); }
    // Returns an empty string when nothing has the focus, so a waitFor condition that compares
    // names simply stays false in the meantime.
    QString focusedName() const
    {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString();
    }
    // The result is null when there is no such item; check it before use wherever the item may be
    // missing.
    QQuickItem *find(const QString &name) const { return testutil::findItem(app->rootItem(), name); }
    bool shown(const QString &name) const
    {
        // isVisible() is the effective visibility, so an item under a hidden parent counts as not
        // shown. An item scrolled out of the viewport still counts as shown.
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void key(int k)
    {
        // sendEvent delivers synchronously, and the processEvents() call afterwards runs what the
        // handlers posted. Focus changes can therefore mostly be checked right after key(), while
        // animations and network results need waitFor.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    // The texts shown under `root` (visible items only).
    static QStringList texts(QQuickItem *root)
    {
        QStringList out;
        // A std::function is needed because the lambda calls itself. A hidden item ends the walk
        // for its whole subtree, and texts come out parent first, in child order. The class is
        // matched by name, which avoids Qt's private headers. A null root gives an empty list.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->inherits("QQuickText"))
                out << item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        if (root)
            walk(root);
        return out;
    }
    // Moves to the settings section and into its first control.
    void openSettings()
    {
        // Expects the main view with the focus on, or about to reach, section0, so it can be
        // called again after the interface is rebuilt. A failed ASSERT leaves only this helper,
        // and the calling test carries on.
        ASSERT_TRUE(waitFor([&] { return focusedName() == u"section0"; })) << focusedName().toStdString();
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        ASSERT_TRUE(shown(u"settingsPage"_s));
        key(Qt::Key_Down);
        ASSERT_EQ(focusedName(), u"checkUpdate");
    }
    // Down until `name` has the focus; false when it never does.
    bool downTo(const QString &name, QStringList *path = nullptr)
    {
        // The name is compared before the key is sent, so no key is pressed if the focus is
        // already there, and `path` ends with the target itself. A control that keeps the focus
        // over several presses appears in `path` several times. The limit of 60 stops the loop
        // when the target cannot be reached.
        for (int i = 0; i < 60; ++i) {
            if (path)
                *path << focusedName();
            if (focusedName() == name)
                return true;
            key(Qt::Key_Down);
        }
        return false;
    }
};

} // namespace

TEST(IntroScreen, FirstRunWithoutChannels)
{
    // With no intro_ok in the settings the introduction comes up in place of the main view.
    Ui ui(Json::object());
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"introWithTest"; })) << ui.focusedName().toStdString();
    EXPECT_FALSE(ui.shown(u"mainView"_s));
    // The title is expected in Ukrainian although the constructor stored "ru" as the language.
    EXPECT_EQ(ui.find(u"introTitle"_s)->property("text").toString(), u"Безкоштовний плеєр");
    QQuickItem *last = ui.find(u"introPara2"_s);
    ASSERT_TRUE(last);
    EXPECT_EQ(ui.find(u"introPara0"_s)->property("font").value<QFont>().pixelSize(), 27);
    EXPECT_EQ(last->property("font").value<QFont>().pixelSize(), 23);
    EXPECT_EQ(last->property("color").value<QColor>(), QColor(u"#9AA3AE"_s));
    EXPECT_FALSE(ui.shown(u"introAccept"_s));

    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), u"introWithout");
    ui.key(Qt::Key_Return);
    EXPECT_TRUE(ui.store().getBool(keys::introOk));
    // No terms_cache was stored here, so the accepted version stays 0; RaisedReaskAsksOnceMore
    // supplies version 3 and expects 3.
    EXPECT_EQ(ui.store().getInt(keys::termsOkVer), 0);
    EXPECT_FALSE(ui.store().getBool(keys::testOn));
    EXPECT_TRUE(waitFor([&] { return ui.shown(u"mainView"_s) && ui.focusedName() == u"section0"; }))
        << ui.focusedName().toStdString();
    EXPECT_FALSE(ui.shown(u"intro"_s));
}

TEST(IntroScreen, OneButtonStartsTheTestPlaylist)
{
    Ui ui(Json::object());
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"introWithTest"; }));
    ui.key(Qt::Key_Return);
    EXPECT_TRUE(ui.store().getBool(keys::introOk));
    EXPECT_TRUE(ui.store().getBool(keys::testOn));
    // The three fake playlists hold the same single entry, so the count must be 1 even if more
    // than one of them is loaded.
    EXPECT_TRUE(waitFor([&] { return ui.app->state()->channelCount() == 1; }))
        << ui.app->state()->status().toStdString() << " " << ui.app->state()->channelCount();
    // A lower bound, because the number of requests for the list is not what matters here.
    EXPECT_GE(ui.lists.count(u"/iptv/index.m3u"_s), 1);
    EXPECT_TRUE(waitFor([&] { return ui.shown(u"mainView"_s); }));
}

TEST(IntroScreen, RaisedReaskAsksOnceMore)
{
    // The introduction was passed with terms version 2, but the cached terms have reask 3. As 2 is
    // below 3, the user is asked again, this time with a single accept button in place of the two
    // starting choices.
    Ui ui(Json{{"intro_ok", true}, {"terms_ok_ver", 2}, {"terms_cache", {{"ok", true}, {"ver", 3}, {"reask", 3}}}});
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"introAccept"; })) << ui.focusedName().toStdString();
    EXPECT_EQ(ui.find(u"introTitle"_s)->property("text").toString(), u"Оновлено умови використання");
    EXPECT_FALSE(ui.shown(u"introWithTest"_s));
    EXPECT_FALSE(ui.shown(u"introWithout"_s));
    EXPECT_TRUE(ui.shown(u"introTerms"_s));
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.store().getInt(keys::termsOkVer), 3);
    EXPECT_TRUE(waitFor([&] { return ui.shown(u"mainView"_s); }));
}

TEST(TermsPage, KeysScrollWithinTheTextAndTabReachesBack)
{
    Ui ui(Json::object());
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"introWithTest"; }));
    ui.key(Qt::Key_Right);
    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), u"introTerms");
    // Opening the terms pushes a second route over the introduction, and the text area takes the
    // focus so that the arrow keys scroll at once.
    ui.key(Qt::Key_Return);
    ASSERT_EQ(ui.nav()->depth(), 2);
    ASSERT_EQ(ui.nav()->topRoute()->objectName(), u"termsPage");
    QQuickItem *scroll = ui.find(u"termsScroll"_s);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(ui.focusedName(), u"termsScroll");
    // The columns lay their texts out before the first frame.
    ASSERT_TRUE(waitFor([&] { return scroll->property("maxY").toReal() > 160; }))
        << "the default terms are longer than the window";
    // Read only after the wait above, since maxY is not final before the text is laid out. It is
    // the furthest scroll position, against which the clamping is checked.
    const qreal end = scroll->property("maxY").toReal();
    auto y = [&] { return scroll->property("contentY").toReal(); };
    // Polls until the position is within half a pixel of the target, which allows for gradual
    // scrolling and fractional positions.
    auto settled = [&](qreal target) { return waitFor([&] { return qAbs(y() - target) < 0.5; }); };

    // Arrow and page keys both move by 160: 0 to 160 with Down, 160 to 320 with Page Down, then
    // back to 160 with Up.
    ui.key(Qt::Key_Down);
    EXPECT_TRUE(settled(160)) << y();
    ui.key(Qt::Key_PageDown);
    EXPECT_TRUE(settled(320)) << y();
    ui.key(Qt::Key_Up);
    EXPECT_TRUE(settled(160)) << y();
    // Forty steps of 160 add up to 6400, meant to overshoot the end of the text, so the position
    // must stop at `end` and not go beyond it. The Page Up loop does the same towards 0.
    for (int i = 0; i < 40; ++i)
        ui.key(Qt::Key_PageDown);
    EXPECT_TRUE(settled(end)) << y() << " of " << end;
    ui.key(Qt::Key_PageDown);
    EXPECT_TRUE(settled(end)) << "Page Down at the end stays at the end";
    for (int i = 0; i < 40; ++i)
        ui.key(Qt::Key_PageUp);
    EXPECT_TRUE(settled(0)) << y();

    // Up and Down are taken by the scrolling, so Tab is the way from the text to the back button.
    ui.key(Qt::Key_Tab);
    EXPECT_EQ(ui.focusedName(), u"termsBack");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.nav()->depth(), 1);
    EXPECT_FALSE(ui.store().getBool(keys::introOk)) << "reading the terms accepts nothing";
}

TEST(SettingsPage, ArrowsWalkTheRowsInOrderAndKeepTheFocusInView)
{
    Ui ui(Json{{"intro_ok", true}, {"auto_update_h", 12}});
    ui.openSettings();
    QStringList path;
    ASSERT_TRUE(ui.downTo(u"places"_s, &path)) << path.join(u' ').toStdString();
    // Down goes through the rows in their order (landing on the control nearest above), one
    // row at a time.
    const QStringList expected = {u"checkUpdate"_s,
                                  u"choice_lang"_s,
                                  u"choice_size"_s,
                                  u"updateLists"_s,
                                  u"choice_auto_update_h"_s,
                                  u"choice_resume_tv"_s,
                                  u"choice_test_on"_s,
                                  u"addSource"_s,
                                  u"reloadEpg"_s,
                                  u"addRadioSource"_s,
                                  u"choice_mu_af"_s,
                                  u"reloadRadio"_s,
                                  u"searchServer"_s,
                                  u"city"_s,
                                  u"choice_news_on"_s,
                                  u"newsChannels"_s,
                                  u"choice_alarm_on"_s,
                                  u"choice_alarm_sound"_s,
                                  u"places"_s};
    QStringList rows;
    // Reduces the visited controls to rows. "choice_lang_1" is cut at its last underscore to
    // "choice_lang", and "choice_auto_update_h_0" to "choice_auto_update_h", so it does not matter
    // which option of a row Down landed on. Only consecutive repeats are merged; coming back to an
    // earlier row would show up as an extra entry and fail the comparison. `n` is a copy, so
    // `path` keeps the full names.
    for (QString n : path) {
        if (n.startsWith(u"choice_"_s))
            n.truncate(n.lastIndexOf(u'_'));
        if (rows.isEmpty() || rows.last() != n)
            rows << n;
    }
    EXPECT_EQ(rows, expected);
    // The last row was scrolled into view.
    QQuickItem *scroll = ui.find(u"settingsScroll"_s);
    QQuickItem *places = ui.find(u"places"_s);
    // Maps the top left corner into the viewport's coordinates. A top of at least 0 and a bottom
    // no lower than the viewport height mean that the whole control is visible.
    const QPointF at = places->mapToItem(scroll, QPointF(0, 0));
    EXPECT_GE(at.y(), 0);
    EXPECT_LE(at.y() + places->height(), scroll->height());
    // A stored 12 hours selects none of the three options.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ui.find(u"choice_auto_update_h_%1"_s.arg(i))->property("selected").toBool());

    // Choosing an option moves nothing: the focus stays on the button, which is now selected.
    ASSERT_TRUE(ui.find(u"choice_alarm_sound_1"_s));
    while (ui.focusedName() != u"choice_alarm_sound_0")
        ui.key(Qt::Key_Up);
    // Moving between options only shifts the focus; the value is stored on Return. Option 1 of
    // this row stores false.
    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), u"choice_alarm_sound_1");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.store().get(keys::alarmSound), Json(false));
    EXPECT_EQ(ui.focusedName(), u"choice_alarm_sound_1");
    EXPECT_TRUE(ui.find(u"choice_alarm_sound_1"_s)->property("selected").toBool());
}

TEST(SettingsPage, LanguageSwitchRebuildsEveryScreen)
{
    Ui ui(Json{{"intro_ok", true}});
    ui.openSettings();
    ui.key(Qt::Key_Down);
    // Down may land on any of the three language buttons, and from the furthest one two presses of
    // Left reach the first.
    for (int i = 0; i < 2 && ui.focusedName() != u"choice_lang_0"; ++i)
        ui.key(Qt::Key_Left);
    ASSERT_EQ(ui.focusedName(), u"choice_lang_0");
    ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), u"choice_lang_1");
    // Must exist before Return is pressed. The count is read right after key(), so the rebuild has
    // to be signalled within that call, and exactly once.
    QSignalSpy rebuilt(ui.app->shell(), &Shell::generationChanged);
    ui.key(Qt::Key_Return);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(ui.store().getText(keys::lang), u"uk");
    EXPECT_TRUE(ui.store().getBool(keys::langSet));
    EXPECT_EQ(i18n::currentLang(), u"uk");

    struct Expect {
        const char *lang;
        QString tv, appearance, no;
    };
    const Expect uk{"uk", u"📺 Телевізор"_s, u"Зовнішній вигляд"_s, u"Ні"_s};
    const Expect en{"en", u"📺 TV"_s, u"Appearance"_s, u"No"_s};
    // Shared by both languages. It returns void so that ASSERT macros can be used in it, and such
    // a failure ends only this check. It first waits for the rebuilt main view to show the new
    // texts, because the items of the old screens cannot be relied on after a rebuild.
    auto check = [&](const Expect &e) {
        ASSERT_TRUE(waitFor([&] { return ui.nav() && ui.find(u"settingsPage"_s); }));
        ASSERT_TRUE(waitFor([&] { return Ui::texts(ui.find(u"mainView"_s)).contains(e.tv); }))
            << e.lang << ": " << Ui::texts(ui.find(u"mainView"_s)).join(u'|').toStdString();
        // The settings page was made again in the new language (hidden texts count too: the
        // page is not the section shown after the rebuild).
        QStringList pageTexts;
        // Unlike Ui::texts, this walk does not stop at hidden items.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->inherits("QQuickText"))
                pageTexts << item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(ui.find(u"settingsPage"_s));
        EXPECT_TRUE(pageTexts.contains(e.appearance)) << e.lang << ": " << pageTexts.join(u'|').toStdString();
        // A dialog opened now speaks the new language.
        QFuture<bool> answer = ui.app->dialogs()->confirm(u"Отключить медиасервер?"_s);
        ASSERT_TRUE(waitFor([&] { return ui.nav()->depth() == 2; }));
        const QStringList dialogTexts = Ui::texts(ui.nav()->topRoute());
        EXPECT_TRUE(dialogTexts.contains(e.no)) << e.lang << ": " << dialogTexts.join(u'|').toStdString();
        EXPECT_TRUE(dialogTexts.contains(i18n::tr(u"Отключить медиасервер?"_s)));
        // Makes sure a translation exists. If tr() returned its input unchanged, the previous
        // check would also pass for an untranslated dialog.
        EXPECT_NE(i18n::tr(u"Отключить медиасервер?"_s), u"Отключить медиасервер?");
        // Closes the dialog, so the next openSettings() starts from the main view.
        ui.key(Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return answer.isFinished(); }));
    };
    check(uk);

    // And on to English, again with the remote.
    ui.openSettings();
    ui.key(Qt::Key_Down);
    for (int i = 0; i < 2 && ui.focusedName() != u"choice_lang_2"; ++i)
        ui.key(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), u"choice_lang_2");
    ui.key(Qt::Key_Return);
    EXPECT_EQ(ui.store().getText(keys::lang), u"en");
    check(en);
}

TEST(SettingsPage, SeveralServersFoundAreChosenFromTheirList)
{
    // Nobody answers the broadcast, so the search probes the network; two hosts on it are servers.
    testutil::Restore<DiscoverOptions> restore{SettingsController::discovery()};
    // Port 0 lets the system pick a free port. The socket is never read, so the broadcast sent
    // there gets no reply, and keeping it bound stops another program from answering on that port.
    // The Restore guard above is declared before the Ui, so the discovery options are put back
    // only after the application is gone.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    DiscoverOptions &discovery = SettingsController::discovery();
    discovery.broadcast = QHostAddress(QHostAddress::LocalHost);
    discovery.port = silent.localPort();
    discovery.listen = std::chrono::milliseconds(100);
    // A prefix is the first three parts of an address; the probe receives complete hosts such as
    // 127.0.0.1.
    discovery.prefixes = [] { return QStringList{u"127.0.0"_s}; };
    // Stands in for the network request and returns a finished future. An empty optional means
    // that the host is not a server, so only .1 and .2 are reported.
    discovery.probe = [](const QString &host) {
        const std::optional<QString> name = host == u"127.0.0.1"   ? u"Гостиная"_s
                                            : host == u"127.0.0.2" ? u"Спальня"_s
                                                                   : std::optional<QString>();
        return async::ready(name);
    };

    Ui ui(Json{{"intro_ok", true}});
    ui.openSettings();
    // The list alone: it answers with the index chosen, or nothing when closed.
    const QString view = u"qrc:/qt/qml/Vesko/Settings/qml/ServerListDialog.qml"_s;
    QFuture<QVariant> chosen = ui.app->dialogs()->show(view, {{u"servers"_s, QStringList{u"a"_s, u"b"_s}}});
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"server0"; }));
    ui.key(Qt::Key_Down);
    EXPECT_EQ(ui.focusedName(), u"server1");
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chosen.isFinished(); }));
    // Rows count from 0, so the second one gives 1.
    EXPECT_EQ(chosen.result(), QVariant(1));
    QFuture<QVariant> closed = ui.app->dialogs()->show(view, {{u"servers"_s, QStringList{u"a"_s}}});
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"server0"; }));
    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return closed.isFinished(); }));
    // Closing gives an invalid QVariant, which keeps it distinct from choosing row 0.
    EXPECT_FALSE(closed.result().isValid());

    // From the page: the search shows both servers by name and address.
    ASSERT_TRUE(ui.downTo(u"searchServer"_s));
    ui.key(Qt::Key_Return);
    // The longer timeout leaves room for the listening period and the probing of the whole prefix.
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"server0"; }, std::chrono::seconds(20)));
    const QStringList labels = Ui::texts(ui.nav()->topRoute());
    // (with the mark that keeps a name from being translated)
    EXPECT_TRUE(labels.contains(u"Гостиная — http://127.0.0.1:8096\u2060"_s)) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(u"Спальня — http://127.0.0.2:8096\u2060"_s)) << labels.join(u'|').toStdString();
    // Closing the list logs in nowhere; choosing one tries that server (nothing serves there).
    ui.key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return ui.nav()->depth() == 1; }));
    EXPECT_FALSE(ui.shown(u"serverMessage"_s));
    // The focus is back on the search button after the list closes, so Return starts a second
    // search.
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.focusedName() == u"server0"; }, std::chrono::seconds(20)));
    ui.key(Qt::Key_Down);
    ui.key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui.shown(u"serverMessage"_s); }, std::chrono::seconds(20)));
    EXPECT_EQ(ui.find(u"serverMessage"_s)->property("text").toString(),
              i18n::tr(u"По этому адресу сервер не отвечает"_s));
}
