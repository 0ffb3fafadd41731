// The music page inside the real interface, driven by keys.

#include <gtest/gtest.h>

#include "music/music_run.h"
#include "support/qt_print.h"

using namespace Qt::StringLiterals;
using namespace musictest;
using testutil::waitFor;

TEST(MusicPage, Debug)
{
    MusicRun ui;
    ASSERT_TRUE(ui.onMusic());
    for (int i = 0; i < 5; ++i) {
        qDebug() << "focus" << ui.focusedName() << ui.window.activeFocusItem();
        ui.key(Qt::Key_Down);
    }
}
