#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "shell/input_filter.h"
#include "shell/item_views.h"
#include "shell/navigator.h"
#include "shell/shell.h"
#include "state/qml_objects.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using testutil::waitFor;
using namespace Qt::Literals::StringLiterals;
using namespace vesko;

TEST(ItemViewKeys, TargetsInGridsAndLists)
{
    struct Case {
        const char *what;
        int count, columns, pageRows;
        bool horizontal;
        int index;
        int key;
        int expected;
    };
    const Case cases[] = {
        // A grid of 4 columns with 10 cells: rows 0-3, 4-7, 8-9.
        {"right inside a row", 10, 4, 2, false, 1, Qt::Key_Right, 2},
        {"right at the row's end leaves", 10, 4, 2, false, 3, Qt::Key_Right, -1},
        {"left at the row's start leaves", 10, 4, 2, false, 4, Qt::Key_Left, -1},
        {"right after the last cell leaves", 10, 4, 2, false, 9, Qt::Key_Right, -1},
        {"down a row", 10, 4, 2, false, 1, Qt::Key_Down, 5},
        {"down into the shorter last row", 10, 4, 2, false, 7, Qt::Key_Down, 9},
        {"down from the last row leaves", 10, 4, 2, false, 8, Qt::Key_Down, -1},
        {"up from the first row leaves", 10, 4, 2, false, 2, Qt::Key_Up, -1},
        {"up a row", 10, 4, 2, false, 9, Qt::Key_Up, 5},
        {"page down keeps the column", 40, 4, 3, false, 1, Qt::Key_PageDown, 13},
        {"page down stops in the last row", 10, 4, 3, false, 2, Qt::Key_PageDown, 9},
        {"page down at the bottom stays", 10, 4, 3, false, 9, Qt::Key_PageDown, -1},
        {"page up keeps the column", 40, 4, 3, false, 33, Qt::Key_PageUp, 21},
        {"page up stops in the first row", 40, 4, 3, false, 6, Qt::Key_PageUp, 2},
        // A vertical list is a grid of one column.
        {"list down", 5, 1, 3, false, 0, Qt::Key_Down, 1},
        {"list left leaves", 5, 1, 3, false, 2, Qt::Key_Left, -1},
        {"list end leaves", 5, 1, 3, false, 4, Qt::Key_Down, -1},
        {"list page down", 20000, 1, 7, false, 0, Qt::Key_PageDown, 7},
        // A horizontal list.
        {"row right", 5, 1, 3, true, 0, Qt::Key_Right, 1},
        {"row up leaves", 5, 1, 3, true, 2, Qt::Key_Up, -1},
        {"row start leaves", 5, 1, 3, true, 0, Qt::Key_Left, -1},
        // No current item yet: the first one.
        {"no current item", 5, 4, 2, false, -1, Qt::Key_Down, 0},
        {"empty", 0, 4, 2, false, 0, Qt::Key_Down, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(views::targetIn(c.count, c.columns, c.pageRows, c.horizontal, c.index, c.key), c.expected) << c.what;
}

namespace {

// A page with a button above a 20,000-row list and one above a 20,000-cell grid.
const char kScene[] = R"(
import QtQuick
import Vesko.Shell
Item {
    width: 1200; height: 700
    Navigator {
        id: nav
        anchors.fill: parent
        focus: true
        Keys.onPressed: (e) => { if (nav.moveFocus(e.key)) e.accepted = true }
        Component.onCompleted: { Shell.navigator = nav; nav.push(pageC) }
    }
    Component {
        id: pageC
        Route {
            page: true
            Tile { objectName: "top"; x: 20; y: 20; width: 200; height: 60; autofocus: true }
            Tile { objectName: "top2"; x: 700; y: 20; width: 200; height: 60 }
            ListView {
                objectName: "list"
                x: 20; y: 120; width: 300; height: 500
                clip: true; spacing: 10
                model: 20000
                delegate: Tile { required property int index; objectName: "l" + index; width: 280; height: 50 }
            }
            GridView {
                objectName: "grid"
                x: 400; y: 120; width: 760; height: 500
                clip: true
                cellWidth: 190; cellHeight: 120
                model: 20000
                delegate: Tile { required property int index; objectName: "g" + index; width: 170; height: 100 }
            }
        }
    }
    Component {
        id: dialogC
        Route {
            dismissible: true
            Tile { objectName: "d0"; x: 500; y: 300; width: 100; height: 50; autofocus: true }
        }
    }
    function openDialog() { return nav.push(dialogC) }
}
)";

struct Scene {
    Shell shell{Shell::Deps{}};
    QQmlEngine engine;
    QQuickWindow window;
    InputFilter input{&shell};
    QQuickItem *root = nullptr;

    Scene()
    {
        qml::provide(&engine, &shell);
        window.installEventFilter(&input);
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent c(&engine);
        c.setData(kScene, QUrl::fromLocalFile(QDir::tempPath() + u"/views.qml"_s));
        root = qobject_cast<QQuickItem *>(c.create());
        if (!root) {
            ADD_FAILURE() << c.errorString().toStdString();
            return;
        }
        root->setParentItem(window.contentItem());
        window.resize(1200, 700);
        window.show();
        waitFor([&] { return focused() == u"top"; }, std::chrono::seconds(5));
    }
    ~Scene() { delete root; }
    QString focused() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
    QString press(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
        return focused();
    }
    QQuickItem *view(const char *name) const { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    // The focused item lies wholly inside the view's visible area.
    bool shownInside(const char *name) const
    {
        QQuickItem *v = view(name);
        QQuickItem *item = window.activeFocusItem();
        const QRectF r = item->mapRectToItem(v, QRectF(0, 0, item->width(), item->height()));
        return r.top() >= -0.5 && r.bottom() <= v->height() + 0.5;
    }
};

} // namespace

TEST(ItemViewKeys, TenDownsInATwentyThousandRowList)
{
    Scene s;
    ASSERT_TRUE(s.root);
    // Into the list at its current index, then ten rows down: the focus ring is on row 10 and the
    // list's own current index says so.
    ASSERT_EQ(s.press(Qt::Key_Down), u"l0");
    EXPECT_EQ(s.press(Qt::Key_Down, 10), u"l10");
    EXPECT_EQ(s.view("list")->property("currentIndex").toInt(), 10);
    EXPECT_TRUE(s.window.activeFocusItem()->hasActiveFocus());
    EXPECT_TRUE(s.shownInside("list"));

    // A page down jumps by what the list shows; holding Down repeats row by row without skipping.
    const QString afterPage = s.press(Qt::Key_PageDown);
    const int page = s.view("list")->property("currentIndex").toInt();
    EXPECT_GT(page, 10);
    EXPECT_EQ(afterPage, u"l%1"_s.arg(page));
    for (int i = 1; i <= 25; ++i) {
        QTest::keyPress(&s.window, Qt::Key_Down, Qt::NoModifier);
        ASSERT_EQ(s.focused(), u"l%1"_s.arg(page + i));
        ASSERT_TRUE(s.shownInside("list")) << i;
    }
    QTest::keyRelease(&s.window, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(s.view("list")->property("currentIndex").toInt(), page + 25);

    // Right leaves the list by geometry and enters the grid at its first cell; Left comes back to
    // the row that was left, not to whichever row lies nearest.
    EXPECT_EQ(s.press(Qt::Key_Right), u"g0");
    EXPECT_EQ(s.press(Qt::Key_Left), u"l%1"_s.arg(page + 25));
}

TEST(ItemViewKeys, GridMovesByCellsAndLeavesAtItsEdges)
{
    Scene s;
    ASSERT_TRUE(s.root);
    ASSERT_EQ(s.press(Qt::Key_Right), u"top2");
    // Down from the second button: into the grid, which lies below it, at its current cell.
    ASSERT_EQ(s.press(Qt::Key_Down), u"g0");
    const int columns = 760 / 190;
    EXPECT_EQ(s.press(Qt::Key_Down, 10), u"g%1"_s.arg(10 * columns));
    EXPECT_EQ(s.press(Qt::Key_Right, 2), u"g%1"_s.arg(10 * columns + 2));
    EXPECT_TRUE(s.shownInside("grid"));
    // The last column is the grid's right edge: nothing lies beyond, the focus stays.
    EXPECT_EQ(s.press(Qt::Key_Right, 3), u"g%1"_s.arg(10 * columns + 3));
    // From the first column Left leaves for the list.
    EXPECT_EQ(s.press(Qt::Key_Left, 3), u"g%1"_s.arg(10 * columns));
    EXPECT_EQ(s.press(Qt::Key_Left), u"l0");
    // Back to the grid: the cell that was left.
    EXPECT_EQ(s.press(Qt::Key_Right), u"g%1"_s.arg(10 * columns));
    // Up through the grid's first row leaves it for the buttons above.
    EXPECT_EQ(s.press(Qt::Key_Up, 10), u"g0");
    EXPECT_EQ(s.press(Qt::Key_Up), u"top2");
}

TEST(ItemViewKeys, AClickedCellIsWhereTheArrowsContinue)
{
    Scene s;
    ASSERT_TRUE(s.root);
    ASSERT_EQ(s.press(Qt::Key_Right), u"top2");
    ASSERT_EQ(s.press(Qt::Key_Down), u"g0");
    // A click on the third cell of the second row gives it the focus (the tile takes it).
    QQuickItem *grid = s.view("grid");
    const QPointF cell = grid->mapToScene(QPointF(2 * 190 + 80, 120 + 50));
    QTest::mouseClick(&s.window, Qt::LeftButton, {}, cell.toPoint());
    ASSERT_TRUE(waitFor([&] { return s.focused() == u"g6"; }));
    EXPECT_EQ(s.press(Qt::Key_Down), u"g10");
    EXPECT_EQ(grid->property("currentIndex").toInt(), 10);
}

TEST(ItemViewKeys, ARebuiltListGetsTheFocusBackWhenARouteCloses)
{
    Scene s;
    ASSERT_TRUE(s.root);
    ASSERT_EQ(s.press(Qt::Key_Right), u"top2");
    ASSERT_EQ(s.press(Qt::Key_Down), u"g0");
    ASSERT_EQ(s.press(Qt::Key_Down, 3), u"g12");
    QMetaObject::invokeMethod(s.root, "openDialog", Qt::DirectConnection);
    ASSERT_TRUE(waitFor([&] { return s.focused() == u"d0"; }));
    // Meanwhile the grid's list is replaced: the card that had the focus is gone.
    s.view("grid")->setProperty("model", 19999);
    QCoreApplication::processEvents();
    auto *nav = s.root->findChild<Navigator *>();
    ASSERT_TRUE(nav);
    ASSERT_TRUE(nav->dismiss());
    // Back in the grid at its current cell, not on whatever control lies top-left.
    const QString back = s.focused();
    EXPECT_TRUE(back.startsWith(u'g')) << back.toStdString();
    EXPECT_EQ(back, u"g%1"_s.arg(s.view("grid")->property("currentIndex").toInt()));
}
