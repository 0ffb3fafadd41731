// Frame times of the TV page while the remote's Down key is held in the grid of "All channels":
// the real interface in a real window (run it under Xvfb, see bench/tv_frames.sh) on a generated
// playlist cache of 20,000 channels with a guide for all of them and a logo each, served by a
// loopback server on a thread of its own. Down goes in as a held key does: one press, then
// auto-repeats at a fixed rate. Printed: the intervals between swapped frames while the key is
// held (median, 95th percentile, maximum, how many exceed 33 ms), the time the interface thread
// spends on each key, and the time from each key to the next frame. The same figures come first
// for a floor on the same screen: the focus going back and forth between two section buttons at
// the same rate while the grid stands still, which is what drawing alone costs on this machine.
//
//   tv_frames [channels, default 20000] [seconds held, default 20] [repeat rate in Hz, default 25]

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMutex>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/application.h"
#include "core/assets.h"
#include "core/epg.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "support/offline_services.h"
#include "support/quick_items.h"
#include "support/http_server.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kLogoKinds = 100;

const char *const kGroupTitles[] = {"General",       "News",  "Movies", "Kids",    "Science",
                                    "Entertainment", "Music", "Sport",  "Football"};

// Logos of a few shapes: PNGs 400 × 300, each a coloured panel with a number.
std::vector<QByteArray> makeLogos()
{
    std::vector<QByteArray> out;
    for (int i = 0; i < kLogoKinds; ++i) {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromHsv((i * 37) % 360, 160, 220));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(20, 20, 360, 260), 40, 40);
        p.setPen(Qt::white);
        QFont font;
        font.setPixelSize(120);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 400, 300), Qt::AlignCenter, QString::number(i));
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        out.push_back(png);
    }
    return out;
}

// The playlist cache as an update writes it. Every fifth logo fails to load (the fallback glyph
// shows); none is left empty, or the channel catalogue would fill in addresses on the internet.
QByteArray makePlaylist(int n, const QString &logoBase)
{
    QByteArray out = "#EXTM3U\n";
    out.reserve(n * 160);
    for (int i = 0; i < n; ++i) {
        out += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\"";
        out += " tvg-logo=\"" + logoBase.toUtf8() + (i % 5 == 4 ? "missing/" : "") + QByteArray::number(i) + ".png\"";
        out += " group-title=\"" + QByteArray(kGroupTitles[i % 9]) + "\",Channel " + QByteArray::number(i) + "\n";
        out += "http://127.0.0.1:9/" + QByteArray::number(i) + ".m3u8\n";
    }
    return out;
}

// A guide of two programmes around `now` for every channel.
QByteArray makeGuide(int n, qint64 now)
{
    QByteArray out = "{";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        const QByteArray a = QByteArray::number(now - 1200), b = QByteArray::number(now + 600),
                         c = QByteArray::number(now + 4200);
        out += "\"Channel " + QByteArray::number(i) + "\":[[" + a + "," + b + ",\"Programme number "
               + QByteArray::number(i % 97) + "\",\"\"],[" + b + "," + c + ",\"Next\",\"\"]]";
    }
    return out + "}";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char *argv[])
{
    // As the host program does: the scene graph on OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    testutil::keepServicesOffline();
    const QStringList args = QCoreApplication::arguments();
    const int channels = args.size() > 1 ? args[1].toInt() : 20000;
    const int seconds = args.size() > 2 ? args[2].toInt() : 20;
    const int rate = args.size() > 3 ? std::max(1, args[3].toInt()) : 25;
    vesko::assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));

    // The logo server answers on its own thread, so serving pictures costs the interface nothing.
    const std::vector<QByteArray> logos = makeLogos();
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    testutil::HttpServer *server = nullptr;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new testutil::HttpServer;
            server->handle([&logos](const testutil::HttpRequest &r) -> std::optional<testutil::HttpResponse> {
                if (r.path.startsWith(u"/logo/missing/"))
                    return testutil::HttpResponse::error(404);
                const int n = QStringView(r.path).sliced(6).chopped(4).toInt(); // "/logo/<n>.png"
                return testutil::HttpResponse::text(logos[size_t(n % kLogoKinds)], 200, "image/png");
            });
        },
        Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray settings = R"({"lang":"en","lang_set":true,"intro_ok":true,"auto_update_h":0,"resume_tv":false,)"
                                R"("news_on":false,"last_group":"__all__","sources":["http://127.0.0.1:9/list.m3u"],)"
                                R"("epg_time":)"
                                + QByteArray::number(now) + "}";
    if (!writeFile(dir.filePath(u"settings.json"_s), settings)
        || !writeFile(dir.filePath(u"playlist_tv.m3u8"_s), makePlaylist(channels, server->url(u"/logo/"_s)))
        || !writeFile(dir.filePath(u"epg.json"_s), makeGuide(channels, now))) {
        std::fprintf(stderr, "cannot write the data directory\n");
        return 1;
    }

    QQuickWindow window;
    window.setTitle(u"Vesko TV"_s);
    window.resize(1280, 720);
    vesko::Application ui(&window, {u"tv_frames"_s}, vesko::Application::Options{dir.path(), false});
    if (const QString error = ui.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    window.show();
    vesko::epgEnv().defaultSources.clear();
    ui.state()->init();
    using testutil::waitFor;
    if (!waitFor([&] { return ui.state()->ready() && ui.state()->channelCount() == channels; }, 60s)
        || !waitFor([&] { return !ui.state()->epg().isEmpty(); }, 60s)) {
        std::fprintf(stderr, "the channel list or the guide did not load\n");
        return 1;
    }
    QQuickItem *grid = testutil::findItem(ui.rootItem(), u"grid"_s);
    auto press = [&](int key, bool repeat) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&window, &up);
    };

    QElapsedTimer clock;
    clock.start();
    QMutex lock;
    std::vector<qint64> frames; // ns since start; the render loop may swap on a thread of its own
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            QMutexLocker l(&lock);
            frames.push_back(clock.nsecsElapsed());
        },
        Qt::DirectConnection);

    // Keys at the repeat rate for the set time; `next` gives the key of each step.
    struct Run {
        std::vector<double> intervals, handling, toFrame;
        int offCard = 0;
    };
    auto hold = [&](const std::function<int(int step)> &next) {
        Run run;
        std::vector<qint64> keys;
        const int total = seconds * rate;
        QTimer repeat;
        repeat.setTimerType(Qt::PreciseTimer);
        repeat.setInterval(1000 / rate);
        QObject::connect(&repeat, &QTimer::timeout, [&] {
            const qint64 t = clock.nsecsElapsed();
            press(next(int(keys.size())), !keys.empty());
            if (!window.activeFocusItem() || !window.activeFocusItem()->objectName().startsWith(u"card"))
                ++run.offCard;
            keys.push_back(t);
            run.handling.push_back(double(clock.nsecsElapsed() - t) / 1e6);
            if (int(keys.size()) >= total)
                repeat.stop();
        });
        const qint64 start = clock.nsecsElapsed();
        repeat.start();
        waitFor([&] { return !repeat.isActive(); }, std::chrono::seconds(seconds * 3 + 10));
        const qint64 end = clock.nsecsElapsed() + 1000 / rate * 1'000'000;
        waitFor([] { return false; }, 500ms);
        QMutexLocker l(&lock);
        qint64 previous = -1;
        for (qint64 f : frames) {
            if (f < start || f > end)
                continue;
            if (previous >= 0)
                run.intervals.push_back(double(f - previous) / 1e6);
            previous = f;
        }
        for (qint64 k : keys) {
            const auto next = std::upper_bound(frames.begin(), frames.end(), k);
            if (next != frames.end())
                run.toFrame.push_back(double(*next - k) / 1e6);
        }
        return run;
    };
    auto print = [](const QString &what, const Run &run) {
        const auto over =
            std::count_if(run.intervals.begin(), run.intervals.end(), [](double ms) { return ms > 33.0; });
        std::printf("%s\n  frames: %zu; interval median %.1f ms, p95 %.1f ms, max %.1f ms, over 33 ms: %lld\n",
                    qPrintable(what), run.intervals.size() + 1, percentile(run.intervals, 0.5),
                    percentile(run.intervals, 0.95), percentile(run.intervals, 1.0), static_cast<long long>(over));
        std::printf("  interface thread per key: median %.2f ms, max %.2f ms\n", percentile(run.handling, 0.5),
                    percentile(run.handling, 1.0));
        std::printf("  key to next frame: median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(run.toFrame, 0.5),
                    percentile(run.toFrame, 0.95), percentile(run.toFrame, 1.0));
    };

    // The floor: the same window with the grid standing still, the focus going back and forth
    // between the first two section buttons (their focus animation keeps frames coming).
    waitFor([] { return false; }, 2000ms); // the first screen of logos
    const Run floor = hold([](int step) { return step % 2 ? Qt::Key_Left : Qt::Key_Right; });

    // Into the grid: from the TV button down to the group column, then right onto the first card.
    press(Qt::Key_Down, false);
    waitFor([] { return false; }, 300ms);
    press(Qt::Key_Right, false);
    waitFor([] { return false; }, 1000ms);
    QQuickItem *focused = window.activeFocusItem();
    if (!grid || !focused || !grid->isAncestorOf(focused)) {
        std::fprintf(stderr, "the focus did not reach the grid\n");
        return 1;
    }
    const Run held = hold([](int) { return Qt::Key_Down; });
    const int columns = grid->property("columns").toInt();
    const int index = grid->property("currentIndex").toInt();

    // Moving in the group column selects at once: Up and Down between the group above and
    // "All channels", each key replacing the grid's list (20,000 rows on every Down).
    for (int i = 0; i < columns && !window.activeFocusItem()->objectName().startsWith(u"group"); ++i)
        press(Qt::Key_Left, false);
    waitFor([] { return false; }, 500ms);
    const bool inColumn = window.activeFocusItem() && window.activeFocusItem()->objectName() == u"group:__all__";
    std::vector<double> toAll, toOther;
    for (int i = 0; inColumn && i < 10; ++i) {
        for (const int key : {Qt::Key_Up, Qt::Key_Down}) {
            const qint64 t = clock.nsecsElapsed();
            press(key, false);
            (key == Qt::Key_Down ? toAll : toOther).push_back(double(clock.nsecsElapsed() - t) / 1e6);
            waitFor([] { return false; }, 200ms);
        }
    }

    std::printf("platform %s, %d channels in \"All channels\", %d columns; keys at %d Hz for %d s each\n",
                qPrintable(app.platformName()), ui.state()->channelCount(), columns, rate, seconds);
    print(u"floor: the focus between two section buttons, the grid still"_s, floor);
    print(u"Down held in the grid: to index %1 (row %2)"_s.arg(index).arg(index / std::max(1, columns)), held);
    std::printf("  keys after which the focus was not on a card: %d\n", held.offCard);
    if (inColumn) {
        std::printf("group column, interface thread per key (10 each): onto \"All channels\" median %.1f ms, max "
                    "%.1f ms; onto the group above median %.1f ms, max %.1f ms\n",
                    percentile(toAll, 0.5), percentile(toAll, 1.0), percentile(toOther, 0.5), percentile(toOther, 1.0));
    } else {
        std::printf("group column: the focus did not reach \"All channels\" (%s)\n",
                    window.activeFocusItem() ? qPrintable(window.activeFocusItem()->objectName()) : "none");
    }

    QMetaObject::invokeMethod(
        &serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
