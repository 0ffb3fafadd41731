#include "player/player_deps.h"

#include <QTimer>

#include "platform/window_manager.h"

using namespace Qt::StringLiterals;

namespace vesko::player {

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
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

Deps defaultDeps()
{
    Deps d;
    d.makePlayer = []() -> std::unique_ptr<media::Player> {
        return std::make_unique<media::MpvPlayer>(engineConfig());
    };
    d.makeTimer = [] { return std::make_unique<QtTimer>(); };
    d.setFullScreen = [](bool on) { platform::setFullScreen(on); };
    d.reports = std::make_shared<PlaybackReports>();
    return d;
}

media::PlayerConfig engineConfig()
{
    media::PlayerConfig c;
    c.bufferBytes = 50331648;
    c.video = true;
    return c;
}

QList<std::pair<QString, QString>> engineProperties()
{
    return {{u"network-timeout"_s, u"15"_s}, {u"demuxer-readahead-secs"_s, u"20"_s}};
}

} // namespace vesko::player
