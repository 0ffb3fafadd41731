/*
 * Implements Timer over a QTimer: start stores the function and arms the timer, and each timeout
 * runs a copy of the stored function.
 */
#include "core/timer.h"

#include <QTimer>

namespace vesko {

namespace {

class QtTimer final : public Timer
{
public:
    QtTimer()
    {
        m_timer.callOnTimeout([this] {
            // The call may start this timer again with a new function.
            auto fire = m_fire;
            fire();
        });
    }
    void start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.setSingleShot(!repeat);
        // Starting a running QTimer restarts it, so the new interval counts from this call.
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

std::unique_ptr<Timer> makeQtTimer()
{
    return std::make_unique<QtTimer>();
}

} // namespace vesko
