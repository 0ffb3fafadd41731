/*
 * Turns controller events from SDL into key strokes sent to a window. A timer calls poll, which
 * drains SDL's queue into the mapper and then ticks it; the mapper decides which key to send and
 * when to repeat it, and its sink leads to deliver. The d-pad and the stick share one held key, so
 * only the latest direction repeats. Without SDL, or when it fails to start, the timer never runs
 * and nothing is sent.
 */
#include "platform/gamepad.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>

#ifdef VESKO_HAVE_SDL2
#include <SDL.h>
#endif

namespace vesko::platform {

namespace {

int arrowKey(GamepadMapper::Button b)
{
    switch (b) {
    case GamepadMapper::Button::Up:
        return Qt::Key_Up;
    case GamepadMapper::Button::Down:
        return Qt::Key_Down;
    case GamepadMapper::Button::Left:
        return Qt::Key_Left;
    case GamepadMapper::Button::Right:
        return Qt::Key_Right;
    default:
        // 0 stands for "not an arrow"; buttonUp relies on it to ignore the other buttons.
        return 0;
    }
}

qint64 monotonicMs()
{
    // Counts from the first call and never jumps with the system clock, which would otherwise
    // stall the repeats or fire them early.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

} // namespace

void GamepadMapper::buttonDown(Button button, qint64 nowMs)
{
    switch (button) {
    case Button::A:
    case Button::Start:
        // Sent straight to the sink, not through hold, so OK and Back never repeat and a held
        // arrow stays held.
        m_sink(Qt::Key_Select, false);
        return;
    case Button::B:
        m_sink(Qt::Key_Back, false);
        return;
    case Button::Other:
        return;
    default:
        hold(arrowKey(button), nowMs);
    }
}

void GamepadMapper::buttonUp(Button button, qint64)
{
    if (int key = arrowKey(button))
        release(key);
}

void GamepadMapper::stick(int axis, int value, qint64 nowMs)
{
    int &state = axis == 0 ? m_stickX : m_stickY;
    int next = state;
    // Between the two thresholds the state stays as it was: 17000 presses Right, falling to 9000
    // keeps it held, and 7000 releases it. From rest, 9000 does nothing.
    if (value >= kStickPress)
        next = 1;
    else if (value <= -kStickPress)
        next = -1;
    else if (std::abs(value) < kStickRelease)
        next = 0;
    if (next == state)
        return;
    // Means something only when state isn't 0, hence the check before release. A swing from one
    // side straight to the other releases the old key before it holds the new one.
    const int oldKey = axis == 0 ? (state > 0 ? Qt::Key_Right : Qt::Key_Left) : (state > 0 ? Qt::Key_Down : Qt::Key_Up);
    if (state != 0)
        release(oldKey);
    state = next;
    if (next != 0)
        hold(axis == 0 ? (next > 0 ? Qt::Key_Right : Qt::Key_Left) : (next > 0 ? Qt::Key_Down : Qt::Key_Up), nowMs);
}

void GamepadMapper::tick(qint64 nowMs)
{
    if (!m_held)
        return;
    // One step per due tick: a late timer must not fire a burst that skips controls.
    if (nowMs >= m_nextRepeat) {
        m_sink(*m_held, true);
        // Counted from now, not from the missed deadline: a key pressed at 0 is due at 400, and if
        // the tick comes only at 1000 it sends one repeat and the next is due at 1090.
        m_nextRepeat = nowMs + kRepeatIntervalMs;
    }
}

void GamepadMapper::hold(int key, qint64 nowMs)
{
    // Replaces an arrow already held; the first stroke goes out at once, and repeats wait for the
    // longer delay.
    m_held = key;
    m_nextRepeat = nowMs + kRepeatDelayMs;
    m_sink(key, false);
}

void GamepadMapper::release(int key)
{
    // Letting go of an older key must not stop the newer one: with Up held, then Right pressed,
    // releasing Up leaves Right repeating.
    if (m_held == key)
        m_held.reset();
}

Gamepad::Gamepad(QWindow *target, QObject *parent)
    : QObject(parent), m_target(target), m_mapper([this](int key, bool rep) { deliver(key, rep); })
{
#ifdef VESKO_HAVE_SDL2
    // Both hints have to be set before SDL_Init. Without the first, SDL would catch SIGINT and
    // SIGTERM and turn them into a quit event, which poll ignores.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL otherwise drops pad input while none of its own windows has the focus, and the window
    // here belongs to Qt.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    m_sdl = SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) == 0;
#endif
    if (!m_sdl)
        return;
    openControllers();
    connect(&m_timer, &QTimer::timeout, this, &Gamepad::poll);
    m_timer.start(m_controllers.isEmpty() ? 1000 : 16);
}

Gamepad::~Gamepad()
{
    // The controllers must be closed while the SDL subsystem they belong to is still running.
    closeControllers();
#ifdef VESKO_HAVE_SDL2
    // Ends only the subsystems started here; SDL counts their users, so others in the process keep
    // theirs.
    if (m_sdl)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
#endif
}

int Gamepad::connectedCount() const
{
    return int(m_controllers.size());
}

void Gamepad::openControllers()
{
#ifdef VESKO_HAVE_SDL2
    // The list is rebuilt from scratch, since device indices shift as pads come and go; closing
    // first balances SDL's open count and keeps a pad from being listed twice.
    closeControllers();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (SDL_GameController *c = SDL_GameControllerOpen(i))
                m_controllers.append(c);
#endif
}

void Gamepad::closeControllers()
{
#ifdef VESKO_HAVE_SDL2
    for (void *c : std::as_const(m_controllers))
        SDL_GameControllerClose(static_cast<SDL_GameController *>(c));
#endif
    m_controllers.clear();
}

void Gamepad::poll()
{
#ifdef VESKO_HAVE_SDL2
    if (!m_sdl)
        return;
    // One time serves the whole batch of events and the tick after it.
    const qint64 now = monotonicMs();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            openControllers();
            // Speeds polling up with the first pad and slows it down when the last one is gone.
            m_timer.setInterval(m_controllers.isEmpty() ? 1000 : 16);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            using B = GamepadMapper::Button;
            B b = B::Other;
            switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_A:
                b = B::A;
                break;
            case SDL_CONTROLLER_BUTTON_B:
                b = B::B;
                break;
            case SDL_CONTROLLER_BUTTON_START:
                b = B::Start;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP:
                b = B::Up;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                b = B::Down;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                b = B::Left;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                b = B::Right;
                break;
            default:
                break;
            }
            if (e.type == SDL_CONTROLLERBUTTONDOWN)
                m_mapper.buttonDown(b, now);
            else
                m_mapper.buttonUp(b, now);
            break;
        }
        // Only the left stick is used; SDL's vertical axis grows downwards, as the mapper expects.
        case SDL_CONTROLLERAXISMOTION:
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                m_mapper.stick(0, e.caxis.value, now);
            else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                m_mapper.stick(1, e.caxis.value, now);
            break;
        default:
            break;
        }
    }
    // Comes after the events, so a key released in this batch no longer repeats.
    m_mapper.tick(now);
#endif
}

bool Gamepad::injectButton(GamepadMapper::Button button, bool down)
{
#ifdef VESKO_HAVE_SDL2
    if (!m_sdl)
        return false;
    using B = GamepadMapper::Button;
    // Goes through SDL's queue and so takes effect at the next poll, by the same path as a real
    // pad's event.
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    switch (button) {
    case B::A:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
        break;
    case B::B:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_B;
        break;
    case B::Start:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_START;
        break;
    case B::Up:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_UP;
        break;
    case B::Down:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
        break;
    case B::Left:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
        break;
    case B::Right:
        e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        break;
    case B::Other:
        // X has no case in poll, so it arrives there as Other again.
        e.cbutton.button = SDL_CONTROLLER_BUTTON_X;
        break;
    }
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on failure.
    return SDL_PushEvent(&e) == 1;
#else
    Q_UNUSED(button);
    Q_UNUSED(down);
    return false;
#endif
}

void Gamepad::deliver(int qtKey, bool autoRepeat)
{
    // The window may have been destroyed since; the QPointer is null then and the stroke is
    // dropped.
    if (!m_target)
        return;
    // sendEvent delivers at once and takes no ownership, so the events can live on the stack.
    // Repeats too are sent as a full press and release.
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(m_target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(m_target, &release);
}

} // namespace vesko::platform
