/*
 * Tests the path from game controller to key events in two halves. The mapper test passes buttons,
 * stick values and timestamps by hand and collects the keys from a callback, so repeat timing is
 * checked without waiting. The window test injects controller events and reads the resulting key
 * presses through an event filter.
 */
#include <QKeyEvent>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "platform/gamepad.h"
#include "support/qt_print.h"

namespace platform = vesko::platform;

TEST(Gamepad, MapperTurnsButtonsAndStickIntoKeys)
{
    using B = platform::GamepadMapper::Button;
    QList<std::pair<int, bool>> keys;
    platform::GamepadMapper m([&](int key, bool rep) { keys.append({key, rep}); });
    m.buttonDown(B::A, 0);
    m.buttonDown(B::B, 0);
    m.buttonDown(B::Start, 0);
    EXPECT_EQ(keys,
              (QList<std::pair<int, bool>>{{Qt::Key_Select, false}, {Qt::Key_Back, false}, {Qt::Key_Select, false}}));

    // Held d-pad: one press, then repeats after the delay, one per interval, none after release.
    keys.clear();
    // Nothing repeats at 399 ms, the first repeat comes at 400, and the ticks at 450 and 490 add
    // only one more between them.
    m.buttonDown(B::Down, 1000);
    m.tick(1000 + 399);
    EXPECT_EQ(keys.size(), 1);
    m.tick(1000 + 400);
    m.tick(1000 + 450);
    m.tick(1000 + 490);
    EXPECT_EQ(keys.size(), 3);
    // A late timer yields one step, not a burst.
    m.tick(1000 + 2000);
    EXPECT_EQ(keys.size(), 4);
    m.buttonUp(B::Down, 3100);
    m.tick(5000);
    EXPECT_EQ(keys.size(), 4);
    for (const auto &k : keys)
        EXPECT_EQ(k.first, Qt::Key_Down);

    // The stick with hysteresis: a small wobble around the threshold does not chatter.
    keys.clear();
    // 12000 is too little movement back to release the key, so the second 20000 is no new press.
    // 2000 does release it, which lets -30000 press Left.
    m.stick(0, 20000, 0);
    m.stick(0, 12000, 10);
    m.stick(0, 20000, 20);
    EXPECT_EQ(keys.size(), 1);
    m.stick(0, 2000, 30);
    m.stick(0, -30000, 40);
    m.stick(1, 30000, 50);
    EXPECT_EQ(keys,
              (QList<std::pair<int, bool>>{{Qt::Key_Right, false}, {Qt::Key_Left, false}, {Qt::Key_Down, false}}));
}

TEST(Gamepad, InjectedControllerEventsReachTheWindowAsKeys)
{
    QQuickWindow window;
    QList<int> received;
    struct Spy : QObject {
        QList<int> *out;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                out->append(static_cast<QKeyEvent *>(e)->key());
            // Returning false lets the event continue to the window.
            return false;
        }
    } spy;
    spy.out = &received;
    window.installEventFilter(&spy);
    platform::Gamepad pad(&window);
    if (!pad.available())
        GTEST_SKIP() << "SDL game controllers are not available here";
    EXPECT_EQ(pad.connectedCount(), 0);
    ASSERT_TRUE(pad.injectButton(platform::GamepadMapper::Button::A, true));
    ASSERT_TRUE(pad.injectButton(platform::GamepadMapper::Button::Right, true));
    // Injected events become keys during poll, and they have arrived by the time it returns.
    pad.poll();
    EXPECT_EQ(received, (QList<int>{Qt::Key_Select, Qt::Key_Right}));
}
