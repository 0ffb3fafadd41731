// The light show: its state step on injected levels and time, the tick rate, the frames of both
// modes painted into images and checked for their structure, the mesh the GPU draws, and the
// small level meter.

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "music/visualizer.h"
#include "music/visualizer_mesh.h"
#include "music/visualizer_model.h"
#include "music/visualizer_paint.h"
#include "support/wait_for.h"
#include "support/xvfb_child.h"

namespace vis = vesko::vis;

namespace {

using Levels = std::array<double, 4>;

TEST(VisStep, LevelsRiseFastFallSlowlyAndTheBeatUsesTheAverageBeforeItMoves)
{
    struct Case {
        const char *what;
        vis::VisState before;
        Levels engine;
        Levels levels;      // smoothed after the step
        double bassAverage; // after the step
        double flash;
        double hue;
    } cases[] = {
        {"rise by 0.6, fall by 0.12",
         {{0.5, 0.5, 0.5, 0.5}, 0.6, 0, 0.5, {}},
         {1, 0, 0.5, 0.25},
         {0.8, 0.44, 0.5, 0.47},
         0.6 + (0.8 - 0.6) * 0.05,
         0,
         0.5 + 0.0012 + 0.5 * 0.004},
        // Bass 0.6 against 0.2 × 1.35 + 0.08 = 0.35: a beat; the palette turns by 0.07.
        {"beat",
         {{0, 0, 0, 0}, 0.2, 0, 0.1, {}},
         {1, 0, 0, 0},
         {0.6, 0, 0, 0},
         0.2 + (0.6 - 0.2) * 0.05,
         0.86,
         0.1 + 0.07 + 0.0012},
        // The same bass with the flash still at 0.3 or more: no new beat, the flash decays.
        {"no beat while flashing",
         {{0, 0, 0, 0}, 0.2, 0.3, 0.1, {}},
         {1, 0, 0, 0},
         {0.6, 0, 0, 0},
         0.22,
         0.3 * 0.86,
         0.1 + 0.0012},
        // Bass 0.36 is over the old average's threshold (0.35) but not over the moved one's
        // (0.208 × 1.35 + 0.08 = 0.3608): the test must use the average before it moves.
        {"threshold from the old average",
         {{0, 0, 0, 0}, 0.2, 0, 0.1, {}},
         {0.6, 0, 0, 0},
         {0.36, 0, 0, 0},
         0.2 + (0.36 - 0.2) * 0.05,
         0.86,
         0.1 + 0.07 + 0.0012},
        {"just under the threshold",
         {{0, 0, 0, 0}, 0.2, 0, 0.1, {}},
         {0.58, 0, 0, 0},
         {0.348, 0, 0, 0},
         0.2 + (0.348 - 0.2) * 0.05,
         0,
         0.1 + 0.0012},
        // The hue wraps round.
        {"hue wraps",
         {{0, 0, 1, 0}, 0.2, 0, 0.999, {}},
         {0, 0, 1, 0},
         {0, 0, 1, 0},
         0.19,
         0,
         0.999 + 0.0012 + 0.004 - 1},
    };
    for (const Case &k : cases) {
        vis::VisState s = k.before;
        vis::step(s, k.engine);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(s.levels[i], k.levels[i], 1e-9) << k.what << " level " << i;
        EXPECT_NEAR(s.bassAverage, k.bassAverage, 1e-9) << k.what;
        EXPECT_NEAR(s.flash, k.flash, 1e-9) << k.what;
        EXPECT_NEAR(s.hue, k.hue, 1e-9) << k.what;
    }
}

TEST(VisStep, AFlashFadesByAFactorOfPoint86PerTick)
{
    vis::VisState s;
    s.flash = 1;
    s.bassAverage = 1; // no beat from silence
    for (int i = 1; i <= 20; ++i) {
        vis::step(s, {0, 0, 0, 0});
        EXPECT_NEAR(s.flash, std::pow(0.86, i), 1e-12) << i;
    }
}

// Display frames at 60, 144 and 30 a second and an irregular clock, on injected time: at most 25
// ticks a second are processed, each at least 40 whole milliseconds after the last.
TEST(VisTicks, AtMost25ProcessedTicksASecond)
{
    struct Case {
        const char *what;
        std::vector<qint64> frames;
        int processed;
    } cases[] = {
        {"39 ms is too soon, 40 is not", {39, 40, 79, 80, 119}, 2},
        {"the first tick waits 40 ms from the start", {0, 1, 20, 39}, 0},
        {"30 Hz: every second frame", {}, 15},
    };
    // 33, 66, 100, 133…: 66 is 66 ms after the start, 100 only 34 after 66.
    for (int i = 1; i <= 30; ++i)
        cases[2].frames.push_back(qint64(i * 1000 / 30));
    for (const Case &k : cases) {
        vesko::Visualizer v;
        v.setManualFrames(true);
        int n = 0;
        for (qint64 t : k.frames)
            n += v.frame(t) ? 1 : 0;
        EXPECT_EQ(n, k.processed) << k.what;
        EXPECT_EQ(v.processedTicks(), k.processed) << k.what;
    }

    for (int rate : {60, 144, 240}) {
        vesko::Visualizer v;
        v.setManualFrames(true);
        for (int i = 1; i <= rate * 10; ++i)
            v.frame(qint64(i) * 1000 / rate);
        // Ten seconds: 250 at most, and no frame-rate makes it drop below 40 ms apart by much.
        EXPECT_LE(v.processedTicks(), 250) << rate;
        EXPECT_GE(v.processedTicks(), 200) << rate;
    }
}

// A processed tick steps the state and moves the bars; an unprocessed one changes nothing.
TEST(VisTicks, OnlyProcessedTicksMoveTheState)
{
    vesko::Visualizer v;
    v.setManualFrames(true);
    v.setMode(QStringLiteral("bars"));
    v.state().levels = {0.5, 0.5, 0.5, 0.5};
    ASSERT_TRUE(v.frame(40));
    const vis::VisState after = v.state();
    EXPECT_GT(after.bars[0], 0);
    EXPECT_FALSE(v.frame(60));
    EXPECT_EQ(v.state().bars, after.bars);
    EXPECT_EQ(v.state().hue, after.hue);
    EXPECT_DOUBLE_EQ(v.time(), 0.04);
    // A new mode starts a new state.
    v.setMode(QStringLiteral("lights"));
    EXPECT_EQ(v.state().levels, (Levels{0, 0, 0, 0}));
    EXPECT_EQ(v.state().bars[0], 0);
    EXPECT_EQ(v.state().bassAverage, 0.2);
}

TEST(VisBars, TargetsFollowTheBandsAndTheHeightsMoveTowardsThem)
{
    vis::VisState s;
    s.levels = {1, 0, 0, 0}; // bass only
    // t = 0 and bar 0: sin(0) = 0, so the wobble vanishes; the first bar is all bass.
    EXPECT_NEAR(vis::barTarget(s, 0, 0), 1, 1e-12);
    s.levels = {0, 0, 0.5, 0};
    // The last bar: f = 1, G = (1.1 − 0.34) × 0.5, plus the wobble.
    const double t = 1.5;
    const double wobble = std::sin((0.7 * 27 + 3) * t + 1.9 * 27) * 0.18 * 0.4;
    EXPECT_NEAR(vis::barTarget(s, 27, t), std::clamp(0.76 * 0.5 * 1.15 + wobble, 0.02, 1.0), 1e-12);
    // Silence: only the wobble, between 0.02 and about 0.07.
    s.levels = {0, 0, 0, 0};
    for (int i = 0; i < vis::kBarCount; ++i) {
        const double target = vis::barTarget(s, i, 2.7);
        EXPECT_GE(target, 0.02);
        EXPECT_LE(target, 0.0721);
    }
    // Up by 0.55 of the way, down by 0.15.
    s.levels = {1, 1, 1, 1};
    s.bars.fill(0);
    const double up = vis::barTarget(s, 5, 0.5);
    vis::advanceBars(s, 0.5);
    EXPECT_NEAR(s.bars[5], up * 0.55, 1e-12);
    s.bars.fill(1);
    s.levels = {0, 0, 0, 0};
    const double down = vis::barTarget(s, 5, 0.5);
    vis::advanceBars(s, 0.5);
    EXPECT_NEAR(s.bars[5], 1 + (down - 1) * 0.15, 1e-12);
}

// What `paint` draws on a clear image of `size` device pixels at that pixel ratio.
QImage paintFrame(const std::function<void(QPainter &)> &paint, QSize size, double pixelRatio = 1)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    return image;
}

int brightness(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c);
}

// Runs of lit pixels along a row.
std::vector<std::pair<int, int>> litRuns(const QImage &image, int y)
{
    std::vector<std::pair<int, int>> runs;
    const QRgb bg = vis::background().rgb();
    int start = -1;
    for (int x = 0; x < image.width(); ++x) {
        const bool lit = brightness(image.pixel(x, y)) > brightness(bg) + 30;
        if (lit && start < 0)
            start = x;
        if (!lit && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
    }
    if (start >= 0)
        runs.emplace_back(start, image.width());
    return runs;
}

TEST(VisFrames, TheBarsModeDraws28BarsWithTheirReflections)
{
    vis::VisState s;
    s.hue = 0.3;
    for (int i = 0; i < vis::kBarCount; ++i)
        s.bars[size_t(i)] = 0.3 + 0.02 * i;
    for (QSize size : {QSize(420, 420), QSize(1920, 1080)}) {
        vis::FramePainter painter;
        const QImage image =
            paintFrame([&](QPainter &p) { painter.paintBars(p, vis::barsFrame(s, QSizeF(size))); }, size);
        const int h = size.height();
        // Near the bottom every bar is lit, with a gap between neighbours.
        const auto bottom = litRuns(image, h - 3);
        ASSERT_EQ(bottom.size(), 28u) << size.width();
        const double gap = std::max(2.0, size.width() / 28.0 * 0.25);
        const double b = (size.width() - 29 * gap) / 28;
        for (int i = 0; i < 28; ++i) {
            EXPECT_NEAR(bottom[size_t(i)].first, i * (b + gap) + gap, 1.5) << i;
            EXPECT_NEAR(bottom[size_t(i)].second - bottom[size_t(i)].first, b, 2) << i;
        }
        // The reflections along the top edge, dimmer than the bars' bottoms.
        const auto top = litRuns(image, 1);
        EXPECT_EQ(top.size(), 28u);
        // Halfway up only the taller bars reach: bar i is (0.3 + 0.02 i) × 0.8 of the height.
        const auto middle = litRuns(image, h / 2);
        EXPECT_EQ(middle.size(), 11u); // bars 17 to 27
        // Bright at the bottom, fading upwards.
        const int x = (bottom[20].first + bottom[20].second) / 2;
        EXPECT_GT(brightness(image.pixel(x, h - 3)), brightness(image.pixel(x, h - int(0.65 * h * 0.8))));
    }
}

// Two blobs of the same colour: where they overlap the picture is brighter than either alone.
TEST(VisFrames, BlobsAddUpWhereTheyOverlap)
{
    const QSize size(400, 200);
    vis::LightsFrame f;
    f.size = QSizeF(size);
    f.centre = QPointF(200, 100);
    auto frameWith = [&](std::vector<vis::Blob> blobs) {
        vis::LightsFrame g = f;
        g.blobs = std::move(blobs);
        vis::FramePainter painter;
        return paintFrame([&](QPainter &p) { painter.paintLights(p, g); }, size);
    };
    const vis::Blob left{QPointF(160, 100), 80, 0.6, 0.5};
    const vis::Blob right{QPointF(240, 100), 80, 0.6, 0.5};
    const QImage both = frameWith({left, right});
    const QImage onlyLeft = frameWith({left});
    const QImage onlyRight = frameWith({right});
    const QPoint middle(200, 100);
    EXPECT_GT(brightness(both.pixel(middle)), brightness(onlyLeft.pixel(middle)) + 20);
    EXPECT_GT(brightness(both.pixel(middle)), brightness(onlyRight.pixel(middle)) + 20);
    // Each alone: brightest at its centre, nothing beyond its rim but the background.
    EXPECT_GT(brightness(onlyLeft.pixel(160, 100)), brightness(onlyLeft.pixel(200, 100)));
    EXPECT_EQ(onlyLeft.pixel(10, 10), vis::background().rgb());
    // The flash tints the whole picture.
    vis::LightsFrame flash = f;
    flash.flash = vis::hsv(0.1, 0.4, 0.22);
    vis::FramePainter painter;
    const QImage tinted = paintFrame([&](QPainter &p) { painter.paintLights(p, flash); }, size);
    EXPECT_GT(brightness(tinted.pixel(10, 10)), brightness(vis::background().rgb()) + 30);
}

TEST(VisFrames, ALightsFrameHasSevenBlobsAndThreeRings)
{
    vis::VisState s;
    s.levels = {0.8, 0.4, 0.2, 0.6};
    s.flash = 0.5;
    s.hue = 0.95;
    const double t = 3.25;
    const vis::LightsFrame f = vis::lightsFrame(s, t, QSizeF(800, 600));
    ASSERT_EQ(f.blobs.size(), 7u);
    // Blob 2: level mid, size 0.34, speed 0.47, hue offset 0.17.
    const vis::Blob &b = f.blobs[2];
    EXPECT_NEAR(b.centre.x(), (0.5 + 0.38 * std::sin(0.47 * t + 3.4) * std::cos(0.6 * 0.47 * t + 2)) * 800, 1e-9);
    EXPECT_NEAR(b.centre.y(), (0.5 + 0.36 * std::cos(0.8 * 0.47 * t + 4.6)) * 600, 1e-9);
    EXPECT_NEAR(b.radius, 800 * 0.34 * (0.4 * 0.9 + 0.35 + 0.5 * 0.25), 1e-9);
    EXPECT_NEAR(b.hue, 0.95 + 0.17 - 1, 1e-9);
    EXPECT_NEAR(b.alpha, (0.4 * 0.75 + 0.25) * 0.9, 1e-9);
    ASSERT_TRUE(f.flash.has_value());
    EXPECT_NEAR(f.flash->alphaF(), 0.5 * 0.22, 1e-3);
    ASSERT_EQ(f.rings.size(), 3u);
    const double phase = std::fmod(1 / 3.0 + t * (0.2 * 0.9 + 0.35), 1.0);
    EXPECT_NEAR(f.rings[1].radius, 800 * 0.6 * phase, 1e-9);
    EXPECT_NEAR(f.rings[1].width, 4.8, 1e-9);
    // Silence: the blobs keep their idle size; no flash.
    vis::VisState quiet;
    const vis::LightsFrame idle = vis::lightsFrame(quiet, t, QSizeF(800, 600));
    EXPECT_NEAR(idle.blobs[0].radius, 800 * 0.55 * 0.35, 1e-9);
    EXPECT_FALSE(idle.flash.has_value());
}

TEST(VisFrames, AnAreaUnder20PixelsShowsOnlyTheBackground)
{
    vis::VisState s;
    s.levels = {1, 1, 1, 1};
    s.bars.fill(1);
    for (QSize size : {QSize(19, 300), QSize(300, 19)}) {
        vis::FramePainter painter;
        for (bool bars : {false, true}) {
            const QImage image = paintFrame(
                [&](QPainter &p) {
                    if (bars)
                        painter.paintBars(p, vis::barsFrame(s, QSizeF(size)));
                    else
                        painter.paintLights(p, vis::lightsFrame(s, 1, QSizeF(size)));
                },
                size);
            std::set<QRgb> colours;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    colours.insert(image.pixel(x, y));
            EXPECT_EQ(colours, std::set<QRgb>{vis::background().rgb()}) << bars;
        }
    }
}

// The GPU drawing: blobs and the flash are added (alpha 0 with premultiplied colour), the
// background covers, and the bars' outlines stand where the QPainter draws them.
TEST(VisMesh, BlobsAreAddedAndBarsStandInTheirColumns)
{
    vis::VisState s;
    s.levels = {0.5, 0.5, 0.5, 0.5};
    s.flash = 0.5;
    vis::Mesh mesh;
    vis::meshLights(mesh, vis::lightsFrame(s, 1, QSizeF(420, 420)));
    ASSERT_FALSE(mesh.vertices().empty());
    int additive = 0;
    int covering = 0;
    for (const auto &v : mesh.vertices()) {
        if (v.a == 0)
            ++additive;
        else
            ++covering;
    }
    EXPECT_GT(additive, 7 * 16);
    EXPECT_GT(covering, 0); // the background and the rings

    s.bars.fill(0.5);
    mesh.clear();
    const vis::BarsFrame bars = vis::barsFrame(s, QSizeF(420, 420));
    vis::meshBars(mesh, bars);
    // Every vertex but the background's lies within some bar's column (its fringe included).
    int outside = 0;
    for (const auto &v : mesh.vertices()) {
        bool inColumn = false;
        for (const vis::Bar &b : bars.bars)
            inColumn = inColumn || (v.x >= b.rect.left() - 1.01 && v.x <= b.rect.right() + 1.01);
        const bool corner = (v.x == 0 || v.x == 420) && (v.y == 0 || v.y == 420);
        outside += (inColumn || corner) ? 0 : 1;
    }
    EXPECT_EQ(outside, 0);
}

TEST(LevelMeter, NewTargetsEverySixthFrameAndTheValuesEaseTowardsThem)
{
    vis::MeterState m(5, 42);
    for (int frame = 1; frame <= 5; ++frame) {
        vis::stepMeter(m, true);
        for (double v : m.values)
            EXPECT_NEAR(v, 0.05, 1e-12) << frame; // targets still 0.05
    }
    vis::stepMeter(m, true);
    for (size_t i = 0; i < 5; ++i) {
        const double cap = 0.85 * (1 - double(i) / 5 * 0.6) + 0.15;
        EXPECT_GE(m.targets[i], 0.15);
        EXPECT_LT(m.targets[i], cap);
        EXPECT_NEAR(m.values[i], 0.05 + (m.targets[i] - 0.05) * 0.18, 1e-12);
    }
    // Paused: the bars sink to 0.04 and stay there.
    for (int frame = 0; frame < 600; ++frame)
        vis::stepMeter(m, false);
    for (double v : m.values)
        EXPECT_NEAR(v, 0.04, 1e-6);

    // Colours from orange (40°) round the spectrum; bars stand in their cells.
    const auto bars = vis::meterFrame(m, QSizeF(100, 40));
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(bars[0].colour.hsvHue(), 40);
    EXPECT_EQ(bars[1].colour.hsvHue(), 40 + 56);
    EXPECT_NEAR(bars[3].rect.left(), 3 * 20 + 3, 1e-9);
    EXPECT_NEAR(bars[3].rect.width(), 14, 1e-9);
    EXPECT_NEAR(bars[3].radius, 4, 1e-9);
}

} // namespace

namespace {

struct Difference {
    int worst = 0;    // the largest difference of a channel, 0…255
    double share = 0; // of the pixels with a channel more than 8 apart
    double mean = 0;  // of all channels
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    long over = 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.worst = std::max(d.worst, most);
            over += most > 8 ? 1 : 0;
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    const double n = double(a.width()) * a.height();
    d.share = double(over) / n;
    d.mean = sum / (3 * n);
    return d;
}

// The fast lights drawing (a coarser layer on large screens, rings drawn by hand) against the
// reference one (half-resolution layer, stroked rings): sizes, hues, levels, flash, pixel ratios.
TEST(VisFrames, TheFastLightsMatchTheReferenceDrawing)
{
    struct Case {
        QSize size;
        double pixelRatio;
        double hue;
        Levels levels;
        double flash;
        double t;
    } cases[] = {
        {{420, 420}, 1, 0.1, {0.8, 0.4, 0.2, 0.6}, 0.5, 3.25}, {{420, 420}, 2, 0.45, {0.5, 0.5, 0.5, 0.5}, 0, 5.0},
        {{1920, 1080}, 1, 0.6, {0.3, 0.9, 0.7, 0.6}, 0, 7.5},  {{1920, 1080}, 1, 0.3, {0, 0, 0, 0}, 0, 12.0},
        {{1280, 720}, 1, 0.95, {1, 1, 1, 1}, 1, 1.1},          {{333, 201}, 1, 0.75, {0.6, 0.2, 0.9, 0.4}, 0.2, 0.7},
    };
    for (const Case &k : cases) {
        vis::VisState s;
        s.hue = k.hue;
        s.levels = k.levels;
        s.flash = k.flash;
        const vis::LightsFrame f = vis::lightsFrame(s, k.t, QSizeF(k.size));
        auto paint = [&](auto draw) { return paintFrame(draw, k.size * k.pixelRatio, k.pixelRatio); };
        vis::FramePainter fast;
        vis::FramePainter reference;
        const QImage a = paint([&](QPainter &p) { fast.paintLights(p, f); });
        const QImage b = paint([&](QPainter &p) { reference.paintLightsReference(p, f); });
        const Difference d = difference(a, b);
        const auto what = testing::Message() << k.size.width() << "x" << k.size.height() << " @" << k.pixelRatio;
        EXPECT_LE(d.worst, 16) << what;
        EXPECT_LT(d.share, 0.001) << what;
        EXPECT_LT(d.mean, 1.0) << what;
    }
}

// Frames made by hand for what the show's own frames hardly have, drawn straight into the image,
// by QPainter's own stretch (a clipped painter takes that way) and by the reference drawing:
// blobs over the layer's edges or within a pixel, an image larger than the area, the smallest
// area, a pixel ratio of 2.
TEST(VisFrames, TheLightsDrawnStraightMatchQPaintersStretchAndTheReference)
{
    struct Case {
        const char *what;
        QSize image; // in device pixels
        QSizeF area;
        double pixelRatio;
        std::vector<vis::Blob> blobs;
        double flash;
    } cases[] = {
        {"blobs over the edges",
         {400, 300},
         {400, 300},
         1,
         {{{-30, 150}, 120, 0.2, 0.8}, {{390, 290}, 90, 0.5, 0.9}, {{200, -60}, 100, 0.8, 0.6}},
         0},
        {"blobs of a pixel or a few",
         {200, 200},
         {200, 200},
         1,
         {{{101.3, 99.2}, 0.8, 0.1, 0.9}, {{60, 60}, 3, 0.3, 0.9}},
         0},
        {"an image larger than the area", {500, 400}, {420, 300}, 1, {{{210, 150}, 160, 0.6, 0.7}}, 0.2},
        {"the smallest area", {20, 20}, {20, 20}, 1, {{{10, 10}, 8, 0.9, 0.9}}, 0.1},
        {"a pixel ratio of 2", {640, 360}, {320, 180}, 2, {{{100, 90}, 120, 0.4, 0.8}, {{250, 60}, 90, 0.7, 0.6}}, 0.1},
    };
    for (const Case &k : cases) {
        vis::LightsFrame f;
        f.size = k.area;
        f.blobs = k.blobs;
        if (k.flash > 0)
            f.flash = vis::hsv(0.1, 0.4, k.flash);
        auto paint = [&](auto draw) { return paintFrame(draw, k.image, k.pixelRatio); };
        vis::FramePainter painter;
        const QImage straight = paint([&](QPainter &p) { painter.paintLights(p, f); });
        const QImage stretched = paint([&](QPainter &p) {
            p.setClipRect(QRectF(QPointF(0, 0), QSizeF(k.image) / k.pixelRatio));
            painter.paintLights(p, f);
        });
        const QImage reference = paint([&](QPainter &p) { painter.paintLightsReference(p, f); });
        // Beyond the area nothing is drawn.
        if (k.image.width() > k.area.width() * k.pixelRatio) {
            EXPECT_EQ(straight.pixel(k.image.width() - 1, 0), 0u) << k.what;
            EXPECT_EQ(straight.pixel(0, k.image.height() - 1), 0u) << k.what;
        }
        // The stretches round a little differently on the smallest images.
        const Difference s = difference(straight, stretched);
        EXPECT_LE(s.worst, 3) << k.what;
        EXPECT_LT(s.mean, 0.25) << k.what;
        const Difference r = difference(straight, reference);
        EXPECT_LE(r.worst, 16) << k.what;
        EXPECT_LT(r.share, 0.001) << k.what;
        EXPECT_LT(r.mean, 1.0) << k.what;
    }
}

// With a GPU the lights go to the screen as their small layer stretched by the GPU, the
// background and the rings as nodes: in a real OpenGL window the frame looks like the picture.
TEST(VisScene, TheLightsOnTheGpuLookLikeThePicture)
{
    RUN_UNDER_XVFB();
    testutil::useSoftwareOpenGl();
    struct Case {
        QSize size;
        double hue;
        Levels levels;
        double flash;
        double t;
    } cases[] = {
        {{640, 360}, 0.6, {0.3, 0.9, 0.7, 0.6}, 0, 7.5},
        {{1280, 720}, 0.95, {1, 1, 1, 1}, 1, 1.1},
        {{420, 420}, 0.1, {0.8, 0.4, 0.2, 0.6}, 0.5, 3.25},
        {{333, 201}, 0.75, {0.6, 0.2, 0.9, 0.4}, 0.2, 0.7},
    };
    for (const Case &k : cases) {
        QQuickWindow window;
        window.resize(k.size);
        auto *v = new vesko::Visualizer(window.contentItem());
        v->setManualFrames(true);
        v->setSize(QSizeF(k.size));
        v->state().hue = k.hue;
        v->state().levels = k.levels;
        v->state().flash = k.flash;
        v->setTime(k.t);
        window.show();
        ASSERT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        const QImage shot = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shot.size(), k.size);

        vis::FramePainter painter;
        const vis::LightsFrame f = vis::lightsFrame(v->state(), k.t, QSizeF(k.size));
        const QImage picture = paintFrame([&](QPainter &p) { painter.paintLights(p, f); }, k.size);
        const Difference d = difference(shot, picture);
        const auto what = testing::Message() << k.size.width() << "x" << k.size.height();
        EXPECT_LE(d.worst, 24) << what;
        EXPECT_LT(d.share, 0.002) << what;
        EXPECT_LT(d.mean, 1.0) << what;
    }
}

} // namespace
