/*
 * Advances the light show's state and turns it into positions, sizes and colours for an area. step
 * eases the levels towards the engine's and updates flash and hue; advanceBars derives the bar
 * heights from that result. lightsFrame and barsFrame read the state without changing it, so
 * barsFrame shows the heights the last advanceBars call left. The meter keeps separate state:
 * stepMeter eases random values and meterFrame lays them out.
 */
#include "music/visualizer_model.h"

#include <algorithm>
#include <cmath>

namespace vesko::vis {

namespace {

// Wraps into one turn, negatives too: 1.2 becomes 0.2 and -0.25 becomes 0.75.
double turn(double h)
{
    return h - std::floor(h);
}

// level indexes VisState::levels, size is a share of the area's longer side, speed scales the time
// in seconds, and hueOffset is in turns.
struct BlobSpec {
    int level;
    double size;
    double speed;
    double hueOffset;
};

constexpr std::array<BlobSpec, 7> kBlobs{{
    {0, 0.55, 0.23, 0.0},
    {0, 0.42, 0.31, 0.5},
    {1, 0.34, 0.47, 0.17},
    {1, 0.3, 0.39, 0.67},
    {2, 0.2, 0.71, 0.33},
    {2, 0.16, 0.83, 0.83},
    {3, 0.26, 0.57, 0.25},
}};

} // namespace

QColor hsv(double hue, double saturation, double alpha)
{
    return QColor::fromHsvF(float(turn(hue)), float(saturation), 1.0f, float(std::clamp(alpha, 0.0, 1.0)));
}

QColor background()
{
    return QColor(10, 13, 20);
}

// Advances the caller's generator, so successive states from one generator get different draws.
VisState freshState(std::mt19937 &rng)
{
    VisState s;
    s.hue = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    return s;
}

void step(VisState &s, const std::array<double, 4> &engine)
{
    for (size_t i = 0; i < s.levels.size(); ++i) {
        const double l = engine[i];
        // Moves a share of the gap: from 0 towards 1 gives 0.6, then 0.84; from 1 towards 0 gives
        // 0.88.
        s.levels[i] += (l - s.levels[i]) * (l > s.levels[i] ? 0.6 : 0.12);
    }
    const double bass = s.levels[0];
    // With the average at 0.2 the bass must exceed 0.35. The flash limit also spaces beats: it
    // decays by 0.86 a tick, so a new one can fire 8 ticks later at the earliest (0.86^8 is about
    // 0.299).
    if (bass > s.bassAverage * 1.35 + 0.08 && s.flash < 0.3) {
        s.flash = 1;
        s.hue = turn(s.hue + 0.07);
    }
    s.bassAverage += (bass - s.bassAverage) * 0.05;
    s.flash *= 0.86;
    s.hue = turn(s.hue + 0.0012 + s.levels[2] * 0.004);
}

double barTarget(const VisState &s, int i, double t)
{
    const double f = double(i) / (kBarCount - 1);
    const auto &lv = s.levels;
    double g;
    // Bars 0 to 8 blend low into mid, 9 to 17 mid into high, and 18 to 27 taper the high level
    // from about 1.09 to 0.76 of it.
    if (f < 0.33) {
        g = (1 - f / 0.33) * lv[0] + (f / 0.33) * lv[1];
    } else if (f >= 0.66) {
        g = (1.1 - (f - 0.66)) * lv[2];
    } else {
        const double k = (f - 0.33) / 0.33;
        g = (1 - k) * lv[1] + k * lv[2];
    }
    // The sine keeps bars moving in silence, by up to 0.072; the flash lifts the first bar most
    // and the last not at all.
    const double target =
        g * 1.15 + std::sin((0.7 * i + 3) * t + 1.9 * i) * 0.18 * (lv[3] + 0.4) + s.flash * 0.2 * (1 - f);
    return std::clamp(target, 0.02, 1.0);
}

void advanceBars(VisState &s, double t)
{
    for (int i = 0; i < kBarCount; ++i) {
        const double target = barTarget(s, i, t);
        double &h = s.bars[size_t(i)];
        h += (target - h) * (target > h ? 0.55 : 0.15);
    }
}

LightsFrame lightsFrame(const VisState &s, double t, QSizeF size)
{
    LightsFrame f;
    f.size = size;
    const double w = size.width();
    const double h = size.height();
    const double d = std::max(w, h);
    for (size_t i = 0; i < kBlobs.size(); ++i) {
        const BlobSpec &b = kBlobs[i];
        const double v = s.levels[size_t(b.level)];
        const double p = b.speed;
        const double k = double(i);
        Blob blob;
        blob.centre = QPointF((0.5 + 0.38 * std::sin(p * t + 1.7 * k) * std::cos(0.6 * p * t + k)) * w,
                              (0.5 + 0.36 * std::cos(0.8 * p * t + 2.3 * k)) * h);
        // At rest a blob keeps 0.35 of its size: 0.55 on a 1000-pixel side gives 192.5.
        blob.radius = std::max(1.0, d * b.size * (v * 0.9 + 0.35 + s.flash * 0.25));
        blob.hue = turn(s.hue + b.hueOffset);
        blob.alpha = (v * 0.75 + 0.25) * 0.9;
        f.blobs.push_back(blob);
    }
    if (s.flash > 0.05)
        f.flash = hsv(s.hue + 0.5, 0.4, s.flash * 0.22);
    f.centre = QPointF(w / 2, h / 2);
    const double width = std::max(1.5, d * 0.006);
    for (int i = 0; i < 3; ++i) {
        // The rings run a third of a cycle apart. Alpha reaches 0 as the phase nears 1, which
        // hides the jump back to the centre.
        const double phase = turn(i / 3.0 + t * (s.levels[2] * 0.9 + 0.35));
        f.rings.push_back(
            {d * 0.6 * phase, width, hsv(s.hue + 0.15 * i, 0.6, (1 - phase) * 0.35 * (s.levels[1] + 0.3))});
    }
    return f;
}

BarsFrame barsFrame(const VisState &s, QSizeF size)
{
    BarsFrame f;
    f.size = size;
    const int n = kBarCount;
    const double w = size.width();
    const double h = size.height();
    const double gap = std::max(2.0, w / n * 0.25);
    // n bars need n + 1 gaps. At a width of 58 or less the 2-pixel gaps use it all and b is not
    // positive; meshBars skips such bars.
    const double b = (w - (n + 1) * gap) / n;
    for (int i = 0; i < n; ++i) {
        const double x = i * (b + gap) + gap;
        const double height = s.bars[size_t(i)] * h * 0.8;
        const double hue = turn(s.hue + 0.6 * i / n);
        Bar bar;
        bar.rect = QRectF(x, h - height, b, height);
        bar.radius = b * 0.25;
        bar.bottom = hsv(hue, 0.8, 0.95);
        bar.top = hsv(hue, 0.8, 0.35);
        // A full bar takes 0.8 of the height and its reflection 0.2, so they meet without
        // overlapping.
        bar.reflection = QRectF(x, 0, b, height / 4);
        bar.reflectionColour = hsv(hue, 0.8, 0.25);
        f.bars.push_back(bar);
    }
    return f;
}

MeterState::MeterState(int count, std::uint32_t seed)
    : values(size_t(std::max(count, 0)), 0.05), targets(size_t(std::max(count, 0)), 0.05), rng(seed)
{}

void stepMeter(MeterState &m, bool playing)
{
    ++m.frame;
    const size_t n = m.values.size();
    if (m.frame % 6 == 0) {
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (size_t i = 0; i < n; ++i) {
            // The range narrows to the right: the first bar draws from 0.15 to 1, the last of ten
            // from 0.15 to about 0.54.
            m.targets[i] = playing ? uniform(m.rng) * 0.85 * (1 - double(i) / double(n) * 0.6) + 0.15 : 0.04;
        }
    }
    for (size_t i = 0; i < n; ++i)
        m.values[i] += (m.targets[i] - m.values[i]) * 0.18;
}

std::vector<MeterBar> meterFrame(const MeterState &m, QSizeF size)
{
    std::vector<MeterBar> out;
    const size_t n = m.values.size();
    // Returns before the divisions by n below.
    if (n == 0)
        return out;
    const double c = size.width() / double(n);
    for (size_t i = 0; i < n; ++i) {
        const double height = m.values[i] * size.height();
        MeterBar bar;
        bar.rect = QRectF(double(i) * c + 0.15 * c, size.height() - height, 0.7 * c, height);
        bar.radius = 0.2 * c;
        const double degrees = std::fmod(double(i) * 280.0 / double(n) + 40.0, 360.0);
        bar.colour = QColor::fromHsvF(float(degrees / 360.0), 0.75f, 1.0f, 1.0f);
        out.push_back(bar);
    }
    return out;
}

} // namespace vesko::vis
