#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "vesko/app_export.h"

// The light show's arithmetic, free of any drawing: the smoothed levels and their step on each
// processed tick, and what a frame of each mode consists of (blobs, rings, bars) for an area.
// The painters (QPainter and the scene graph) only draw these records.
namespace vesko::vis {

inline constexpr int kBarCount = 28;

// A colour of the palette: hue in turns (taken modulo 1), full value, alpha clamped to 0…1.
VESKO_APP_EXPORT QColor hsv(double hue, double saturation, double alpha);

struct VisState {
    std::array<double, 4> levels{0, 0, 0, 0}; // low, mid, high, overall, smoothed
    double bassAverage = 0.2;
    double flash = 0;
    double hue = 0;
    std::array<double, kBarCount> bars{}; // the bars mode's heights, 0…1
};

// A state as a new view starts it: the hue drawn at random.
VESKO_APP_EXPORT VisState freshState(std::mt19937 &rng);

// Lets a tick through when 40 whole milliseconds or more have passed since the last one it let
// through (0 at first): at most 25 processed ticks a second, whatever the display's rate.
struct TickGate {
    qint64 last = 0;
    bool pass(qint64 elapsedMs)
    {
        if (elapsedMs - last < 40)
            return false;
        last = elapsedMs;
        return true;
    }
};

// One processed tick with the engine's levels: fast rise, slow fall, the beat test against the
// bass average before it moves, the flash's decay and the hue's drift.
VESKO_APP_EXPORT void step(VisState &state, const std::array<double, 4> &engineLevels);

// The bars mode's heights move once per painted frame towards their targets at time `t`
// (seconds since the view started).
VESKO_APP_EXPORT double barTarget(const VisState &state, int bar, double t);
VESKO_APP_EXPORT void advanceBars(VisState &state, double t);

struct Blob {
    QPointF centre;
    double radius = 1;
    double hue = 0;
    double alpha = 0; // at the centre; 0.45 of it at 0.45 of the radius, 0 at the rim
};

struct Ring {
    double radius = 0;
    double width = 1.5;
    QColor colour;
};

struct LightsFrame {
    QSizeF size;
    std::vector<Blob> blobs; // seven, blended additively in one layer
    std::optional<QColor> flash;
    QPointF centre;
    std::vector<Ring> rings; // three, over the layer
};

VESKO_APP_EXPORT LightsFrame lightsFrame(const VisState &state, double t, QSizeF size);

struct Bar {
    QRectF rect;       // from its top to the bottom of the area
    double radius = 0; // of the two top corners
    QColor bottom;
    QColor top;
    QRectF reflection; // along the top edge of the area
    QColor reflectionColour;
};

struct BarsFrame {
    QSizeF size;
    std::vector<Bar> bars;
};

VESKO_APP_EXPORT BarsFrame barsFrame(const VisState &state, QSizeF size);

// The background under both modes (red 10, green 13, blue 20).
VESKO_APP_EXPORT QColor background();

// Below 20 × 20 only the background shows.
inline bool tooSmall(QSizeF size)
{
    return size.width() < 20 || size.height() < 20;
}

// The small level meter beside the current row and in the mini player: it does not read the
// sound, it only knows whether music plays.
struct MeterState {
    std::vector<double> values;
    std::vector<double> targets;
    int frame = 0;
    std::mt19937 rng;

    MeterState(int count, std::uint32_t seed);
};

// One display frame: new targets on every 6th frame, every value a step towards its target.
VESKO_APP_EXPORT void stepMeter(MeterState &meter, bool playing);

struct MeterBar {
    QRectF rect;
    double radius = 0;
    QColor colour;
};

VESKO_APP_EXPORT std::vector<MeterBar> meterFrame(const MeterState &meter, QSizeF size);

} // namespace vesko::vis
