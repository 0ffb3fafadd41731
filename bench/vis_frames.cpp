// Paint time per frame of the light show, both modes, at the play panel's size (420 × 420) and
// full HD, 500 frames each, median and worst:
//   1. QPainter into an image (an offscreen layer, "plus" blending) — the software scene graph's
//      path — and for the lights the same frames drawn the way they were before (the reference);
//   2. the triangle mesh the GPU path builds on the interface thread (CPU only);
//   3. in OpenGL windows (run under Xvfb: Mesa's software renderer, so this is an upper bound
//      for a real GPU), the time from a tick to the swapped frame: the lights' layer as a texture
//      (the default with a GPU), the mesh, and the whole picture as a texture; and an empty
//      window's own frame for comparison.
// Where one row is compared with another, their frames take turns, so that both see the same
// load on a shared machine.
// Then the load of the interface thread with the visualiser full screen for a while, as the disco
// page shows it, while the engine plays a generated song into libmpv's null output (levels from
// the clock): its CPU time per second, the processed ticks against the 25 a second it may process,
// and the longest gap between two of them; the lights also as the full picture they were before.
//
//   vis_frames [seconds of the load run, default 60] [load | paint: only the load run, only the
//   painters' rows]   (bench/vis_frames.sh runs it under Xvfb)

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/store.h"
#include "music/music_engine.h"
#include "music/visualizer.h"
#include "music/visualizer_mesh.h"
#include "music/visualizer_model.h"
#include "music/visualizer_paint.h"
#include "platform/media_player.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
namespace vis = vesko::vis;

namespace {

constexpr int kFrames = 500;

// The engine's levels with the level filter off, at `t` seconds.
std::array<double, 4> clockLevels(double t)
{
    return {0.55 + 0.35 * std::sin(7.5 * t) * std::sin(1.3 * t), 0.4 + 0.3 * std::sin(3.1 * t),
            0.35 + 0.3 * std::sin(5.3 * t), 0.6};
}

struct Figures {
    double median = 0;
    double worst = 0;
    // The same for the processor time the draw took (every thread of the process): on a shared
    // machine the wall clock's worst frame is often a wait for the processor, not drawing.
    double cpuMedian = 0;
    double cpuWorst = 0;
};

Figures figures(std::vector<double> ms, std::vector<double> cpu = {})
{
    std::sort(ms.begin(), ms.end());
    Figures f{ms[ms.size() / 2], ms.back()};
    if (!cpu.empty()) {
        std::sort(cpu.begin(), cpu.end());
        f.cpuMedian = cpu[cpu.size() / 2];
        f.cpuWorst = cpu.back();
    }
    return f;
}

double processCpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

using Draw = std::function<void(const vis::VisState &, double)>;

// Each of `draws` for kFrames ticks of 40 ms on moving levels, taking turns on every frame (the
// machine is shared: each sees the same load); the time of each draw alone.
std::vector<Figures> timeFrames(bool bars, const std::vector<Draw> &draws)
{
    vis::VisState s;
    s.hue = 0.3;
    std::vector<std::vector<double>> ms(draws.size());
    std::vector<std::vector<double>> cpu(draws.size());
    for (int i = 1; i <= kFrames; ++i) {
        const double t = i * 0.04;
        vis::step(s, clockLevels(t));
        if (bars)
            vis::advanceBars(s, t);
        for (size_t k = 0; k < draws.size(); ++k) {
            const size_t d = (k + size_t(i)) % draws.size();
            QElapsedTimer timer;
            const double cpuBefore = processCpuNowMs();
            timer.start();
            draws[d](s, t);
            ms[d].push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu[d].push_back(processCpuNowMs() - cpuBefore);
        }
    }
    std::vector<Figures> out;
    for (size_t d = 0; d < ms.size(); ++d)
        out.push_back(figures(ms[d], cpu[d]));
    return out;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    // Mesa's driver stays loaded until the end: unloading it while Qt's GL objects go crashes.
    dlopen("/usr/lib/" VESKO_MULTIARCH "/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0); // measure drawing, not the display's rate
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    const int loadSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 60;
    const bool loadOnly = argc > 2 && qstrcmp(argv[2], "load") == 0;
    const bool paintOnly = argc > 2 && qstrcmp(argv[2], "paint") == 0;

    const QSize sizes[] = {QSize(420, 420), QSize(1920, 1080)};
    if (!loadOnly) {
        std::printf("%-7s %-10s %-32s %9s %9s %10s %9s\n", "mode", "size", "technique", "median ms", "worst ms",
                    "cpu median", "cpu worst");
        for (bool bars : {false, true}) {
            const char *mode = bars ? "bars" : "lights";
            for (QSize size : sizes) {
                const QString sizeText = u"%1x%2"_s.arg(size.width()).arg(size.height());
                QImage image(size, QImage::Format_ARGB32_Premultiplied);
                vis::FramePainter painter;
                vis::FramePainter reference;
                std::vector<Draw> draws{[&](const vis::VisState &s, double t) {
                    QPainter q(&image);
                    if (bars)
                        painter.paintBars(q, vis::barsFrame(s, QSizeF(size)));
                    else
                        painter.paintLights(q, vis::lightsFrame(s, t, QSizeF(size)));
                }};
                // For the lights also the same frames drawn as before: the layer at half
                // resolution stretched by drawImage, the rings stroked.
                if (!bars)
                    draws.push_back([&](const vis::VisState &s, double t) {
                        QPainter q(&image);
                        reference.paintLightsReference(q, vis::lightsFrame(s, t, QSizeF(size)));
                    });
                // With a GPU (the default there) only the small layer is painted; the scene graph
                // stretches it and draws the rings.
                vis::FramePainter layered;
                if (!bars)
                    draws.push_back([&](const vis::VisState &s, double t) {
                        layered.lightsLayer(vis::lightsFrame(s, t, QSizeF(size)), 1.0);
                    });
                const std::vector<Figures> p = timeFrames(bars, draws);
                std::printf("%-7s %-10s %-32s %9.2f %9.2f %10.2f %9.2f\n", mode, qPrintable(sizeText),
                            "QPainter, plus-blended layer", p[0].median, p[0].worst, p[0].cpuMedian, p[0].cpuWorst);
                if (!bars)
                    std::printf("%-7s %-10s %-32s %9.2f %9.2f %10.2f %9.2f\n", mode, qPrintable(sizeText),
                                "  before: drawImage, strokes", p[1].median, p[1].worst, p[1].cpuMedian, p[1].cpuWorst);
                if (!bars)
                    std::printf("%-7s %-10s %-32s %9.2f %9.2f %10.2f %9.2f\n", mode, qPrintable(sizeText),
                                "layer for the GPU (CPU part)", p[2].median, p[2].worst, p[2].cpuMedian, p[2].cpuWorst);
                vis::Mesh mesh;
                const Figures m = timeFrames(bars, {[&](const vis::VisState &s, double t) {
                                                 mesh.clear();
                                                 if (bars)
                                                     vis::meshBars(mesh, vis::barsFrame(s, QSizeF(size)));
                                                 else
                                                     vis::meshLights(mesh, vis::lightsFrame(s, t, QSizeF(size)));
                                             }})[0];
                std::printf("%-7s %-10s %-32s %9.2f %9.2f   (%zu vertices)\n", mode, qPrintable(sizeText),
                            "mesh built (CPU)", m.median, m.worst, mesh.vertices().size());
            }
        }

        if (paintOnly)
            return 0;
        // In OpenGL windows of each size, taking turns on every frame: an empty window asked for
        // a frame (the renderer's own floor), and one holding only the visualiser for each way of
        // drawing it; the time from the tick to the swapped frame.
        using Drawing = vesko::Visualizer::Drawing;
        for (bool bars : {false, true}) {
            for (QSize size : sizes) {
                struct Shown {
                    const char *what;
                    std::unique_ptr<QQuickWindow> window;
                    vesko::Visualizer *v = nullptr;
                    int swapped = 0;
                    std::vector<double> ms;
                };
                std::vector<std::unique_ptr<Shown>> shown;
                auto add = [&](const char *what, std::optional<Drawing> drawing) {
                    auto w = std::make_unique<Shown>();
                    w->what = what;
                    w->window = std::make_unique<QQuickWindow>();
                    w->window->resize(size);
                    if (drawing) {
                        w->v = new vesko::Visualizer(w->window->contentItem());
                        w->v->setManualFrames(true);
                        w->v->setDrawing(*drawing);
                        w->v->setSize(QSizeF(size));
                        w->v->setMode(bars ? u"bars"_s : u"lights"_s);
                    }
                    Shown *raw = w.get();
                    QObject::connect(raw->window.get(), &QQuickWindow::frameSwapped, raw->window.get(),
                                     [raw] { ++raw->swapped; });
                    raw->window->show();
                    testutil::waitFor([raw] { return raw->swapped > 0; }, std::chrono::milliseconds(10000));
                    shown.push_back(std::move(w));
                };
                if (!bars)
                    add("GL: empty window, update to swap", std::nullopt);
                if (!bars)
                    add("GL: layer texture, tick to swap", Drawing::Layer);
                add("GL: mesh, tick to swap", Drawing::Mesh);
                add("GL: picture, tick to swap", Drawing::Picture);
                if (shown.front()->window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
                    std::printf("no OpenGL here: scene-graph figures skipped\n");
                    break;
                }
                for (int i = 1; i <= kFrames; ++i) {
                    for (size_t k = 0; k < shown.size(); ++k) {
                        Shown &w = *shown[(k + size_t(i)) % shown.size()];
                        const int before = w.swapped;
                        QElapsedTimer timer;
                        timer.start();
                        if (w.v) {
                            w.v->state().levels = clockLevels(i * 0.04);
                            w.v->frame(qint64(i) * 40);
                        } else {
                            w.window->update();
                        }
                        testutil::waitFor([&] { return w.swapped > before; }, std::chrono::milliseconds(5000));
                        w.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
                    }
                }
                for (const auto &w : shown) {
                    const Figures f = figures(w->ms);
                    std::printf("%-7s %-10s %-32s %9.2f %9.2f\n", w->v ? (bars ? "bars" : "lights") : "-",
                                qPrintable(u"%1x%2"_s.arg(size.width()).arg(size.height())), w->what, f.median,
                                f.worst);
                }
            }
        }
    }

    // The load run: a generated song playing, the visualiser full screen on its own ticker.
    if (loadSeconds <= 0)
        return 0;
    QTemporaryDir dir;
    const QString song = dir.filePath(u"song.mp3"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"sine=frequency=220:duration=%1"_s.arg(loadSeconds + 30), u"-c:a"_s, u"libmp3lame"_s,
                               u"-b:a"_s, u"64k"_s, song});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::printf("ffmpeg failed: no load run\n");
        return 1;
    }
    vesko::media::initialize();
    vesko::media::setAudioOutput(u"null"_s);
    vesko::Store store(dir.path());
    store.load();
    vesko::MusicEngine engine(store, vesko::MusicEngine::defaultDeps());
    vesko::Song s;
    s.path = song;
    s.title = u"Sine"_s;
    s.folder = dir.path();
    engine.play({vesko::MusicItem(s)}, 0);
    if (!testutil::waitFor([&] { return engine.playing(); }, std::chrono::milliseconds(10000))) {
        std::printf("the song did not start: no load run\n");
        return 1;
    }
    struct Run {
        bool bars;
        vesko::Visualizer::Drawing drawing;
        const char *what;
    };
    const Run runs[] = {{false, vesko::Visualizer::Drawing::Auto, "lights"},
                        {false, vesko::Visualizer::Drawing::Picture, "lights as a full picture (before)"},
                        {true, vesko::Visualizer::Drawing::Auto, "bars"}};
    for (const Run &run : runs) {
        const bool bars = run.bars;
        QQuickWindow window;
        window.resize(1920, 1080);
        // Parented after construction, as QML does, so the item hears that it is in a window.
        auto *v = new vesko::Visualizer;
        v->setParentItem(window.contentItem());
        v->setSize(QSizeF(1920, 1080));
        v->setEngine(&engine);
        v->setMode(bars ? u"bars"_s : u"lights"_s);
        v->setDrawing(run.drawing);
        QElapsedTimer clock;
        qint64 lastTick = -1;
        qint64 longestGap = 0;
        QObject::connect(v, &vesko::Visualizer::ticked, v, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0)
                longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        window.show();
        testutil::waitFor([&] { return v->processedTicks() > 0; }, std::chrono::milliseconds(10000));
        const int ticks0 = v->processedTicks();
        const double thread0 = threadCpuMs();
        const double process0 = processCpuMs();
        clock.start();
        lastTick = -1;
        QEventLoop loop;
        QTimer::singleShot(loadSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = double(clock.elapsed()) / 1000;
        const int ticks = v->processedTicks() - ticks0;
        std::printf("load, %s full HD, %.0f s: interface thread %.1f %% of a core, whole process %.1f %% "
                    "(render thread and libmpv included); %d ticks (%.1f a second, at most 25), longest gap "
                    "%lld ms\n",
                    run.what, seconds, (threadCpuMs() - thread0) / (seconds * 10),
                    (processCpuMs() - process0) / (seconds * 10), ticks, ticks / seconds, longestGap);
    }
    engine.stop();
    return 0;
}
