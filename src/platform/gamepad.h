#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QWindow;

namespace vesko::platform {

// Turns game-pad input into the keys the interface already understands: A and Start are OK
// (Select), B is Back, the d-pad and the left stick are the arrows, repeating while held.
class GamepadMapper
{
public:
    enum class Button { A, B, Start, Up, Down, Left, Right, Other };
    // Receives one key stroke (press and release) to deliver.
    using Sink = std::function<void(int qtKey, bool autoRepeat)>;

    static constexpr qint64 kRepeatDelayMs = 400;
    static constexpr qint64 kRepeatIntervalMs = 90;
    static constexpr int kStickPress = 16000;  // of 32767
    static constexpr int kStickRelease = 8000; // hysteresis, so a resting stick never chatters

    explicit GamepadMapper(Sink sink) : m_sink(std::move(sink)) {}

    void buttonDown(Button button, qint64 nowMs);
    void buttonUp(Button button, qint64 nowMs);
    // Left stick: axis 0 is horizontal, 1 vertical; values −32768..32767, down and right positive.
    void stick(int axis, int value, qint64 nowMs);
    // Emits the repeats that are due.
    void tick(qint64 nowMs);
    bool holding() const { return m_held.has_value(); }

private:
    void hold(int key, qint64 nowMs);
    void release(int key);

    Sink m_sink;
    std::optional<int> m_held; // the arrow key held, from the d-pad or the stick
    qint64 m_nextRepeat = 0;
    int m_stickX = 0; // −1, 0 or 1 after hysteresis
    int m_stickY = 0;
};

// SDL game controllers feeding a GamepadMapper that sends key events to a window. Without a pad
// it only looks for a new one once a second; with one it polls at display rate.
class Gamepad : public QObject
{
    Q_OBJECT
public:
    explicit Gamepad(QWindow *target, QObject *parent = nullptr);
    ~Gamepad() override;

    bool available() const { return m_sdl; }
    int connectedCount() const;
    // Processes every pending SDL event; called by the timer (tests call it directly).
    void poll();
    // Queues a controller button event as a pad would send it (for tests without a pad).
    bool injectButton(GamepadMapper::Button button, bool down);

private:
    void deliver(int qtKey, bool autoRepeat);
    void openControllers();
    void closeControllers();

    QPointer<QWindow> m_target;
    GamepadMapper m_mapper;
    QTimer m_timer;
    bool m_sdl = false;
    QList<void *> m_controllers;
};

} // namespace vesko::platform
