#pragma once

namespace vesko {

// Where the ticker's line stands. It moves by elapsed time, not by frames, so its speed is the
// same at any frame rate; a line that has left on the left comes back from beyond the right edge.
class TickerMotion
{
public:
    static constexpr double kSpeed = 46 * 1.6;   // logical pixels a second
    static constexpr double kUnlaidStrip = 1000; // the strip's width before its first layout

    double offset() const { return m_offset; }

    // One frame: `elapsed` seconds since the previous one. `lineWidth` is the measured width of
    // the line (0 while not laid out: nothing to wrap yet), `stripWidth` that of the whole strip,
    // clock box included (0 while not laid out).
    void advance(double elapsed, double lineWidth, double stripWidth)
    {
        if (elapsed > 0)
            m_offset -= elapsed * kSpeed;
        if (lineWidth > 0 && m_offset < -lineWidth)
            m_offset = stripWidth > 0 ? stripWidth : kUnlaidStrip;
    }

private:
    double m_offset = 0;
};

} // namespace vesko
