#pragma once

#include <QList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "core/timer.h"

namespace testutil {

// Time for a controller under test: its clock and its timers move only when the test moves them.
class ManualTime
{
public:
    qint64 now = 0; // milliseconds

    std::unique_ptr<vesko::Timer> make() { return std::make_unique<Timer>(*this); }

    // Moves the clock on by `by`, firing on the way every timer that falls due, in time order.
    void advance(std::chrono::milliseconds by)
    {
        const qint64 until = now + by.count();
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers) {
                if (t->due >= 0 && t->due <= until && (!next || t->due < next->due))
                    next = t;
            }
            if (!next)
                break;
            now = next->due;
            next->due = next->repeat ? next->due + next->interval : -1;
            auto fire = next->fire;
            fire();
        }
        now = until;
    }

private:
    struct Timer final : vesko::Timer {
        explicit Timer(ManualTime &time) : time(time) { time.m_timers.append(this); }
        ~Timer() override { time.m_timers.removeOne(this); }
        void start(std::chrono::milliseconds i, bool r, std::function<void()> f) override
        {
            interval = std::max<qint64>(i.count(), 1);
            repeat = r;
            fire = std::move(f);
            due = time.now + interval;
        }
        void stop() override { due = -1; }
        bool isActive() const override { return due >= 0; }

        ManualTime &time;
        qint64 due = -1;
        qint64 interval = 0;
        bool repeat = false;
        std::function<void()> fire;
    };
    QList<Timer *> m_timers;
};

} // namespace testutil
