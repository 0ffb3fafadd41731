pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Tv

// The TV section: the group column on the left, the selected group's channels on the right, or
// the explanation with its buttons while there are no channels at all.
Route {
    id: tvPage
    objectName: "tvPage"
    page: true

    // The home screen's start-up reopening of the last channel.
    function resume(channel: string): bool {
        return controller.resume(channel);
    }

    TvController {
        id: controller
        objectName: "tvController"
        state: AppState
        shell: Shell
        onEntered: (index) => {
            grid.currentIndex = index;
            if (index > 0)
                grid.positionViewAtIndex(index, GridView.Contain);
            else
                grid.positionViewAtBeginning();
        }
    }

    // Without any channel the column would hold only the empty favourites row, and the focus
    // would stop there on its way to the panel's buttons: the panel has the page to itself.
    Item {
        id: groupColumn
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; leftMargin: 16; topMargin: 8; bottomMargin: 8 }
        width: 330
        visible: controller.content !== TvController.NoChannels

        ListView {
            id: groupList
            objectName: "groups"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: Math.min(contentHeight, parent.height - (statusText.visible ? statusText.height + 12 : 0))
            clip: true
            model: controller.groups
            currentIndex: controller.selectedRow

            // A focus scope, so that focusing the current row focuses its tile.
            delegate: FocusScope {
                id: row
                required property int index
                required property string key
                required property string label
                required property string icon
                required property int count
                width: groupList.width
                height: 66

                // Inset in its row, so that the focused tile grows inside the list's clip. Its left
                // edge lines up with the TV button's, so Left here does not count that button as
                // lying to the left.
                Tile {
                    objectName: "group:" + row.key
                    focus: true
                    anchors { fill: parent; margins: 4; leftMargin: 8; rightMargin: 8 }
                    selected: row.key === controller.selected
                    color: selected ? Theme.tileSelected : Theme.tile
                    focusScale: 1.03
                    leftPadding: 14
                    rightPadding: 14
                    // Moving onto a row is choosing it: the grid follows the focus at once.
                    onActiveFocusChanged: if (activeFocus) controller.select(row.key)
                    onTapped: controller.select(row.key)

                    Text {
                        id: iconText
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        width: 34
                        text: row.icon
                        font.pixelSize: 24
                        // Where no emoji font draws the heart, it is at least red.
                        color: row.key === "__fav__" ? "#FF4D5E" : Theme.text
                    }
                    Text {
                        anchors { left: iconText.right; leftMargin: 6; right: countText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: I18n.tr(row.label)
                        color: Theme.text
                        font.pixelSize: 20
                        font.weight: 600
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        id: countText
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: row.count
                        color: Theme.textSecondary
                        font.pixelSize: 18
                    }
                }
            }
        }

        // The update's progress, so it is visible from this page too.
        Text {
            id: statusText
            objectName: "status"
            anchors { left: parent.left; right: parent.right; top: groupList.bottom; topMargin: 12; leftMargin: 10; rightMargin: 10 }
            visible: AppState.updating
            text: AppState.status
            color: Theme.textSecondary
            font.pixelSize: 18
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: area
        anchors {
            left: groupColumn.visible ? groupColumn.right : parent.left
            right: parent.right; top: parent.top; bottom: parent.bottom; leftMargin: 8; rightMargin: 8
        }

        GridView {
            id: grid
            objectName: "grid"
            anchors.fill: parent
            visible: controller.content === TvController.Grid
            clip: true
            // Qt 6.4's GridView still makes and destroys its delegates; later versions pool them.
            reuseItems: true
            // Only the rows in sight: each row made ahead is made again at every change of group.
            cacheBuffer: 0
            model: controller.channels
            // Cards at most 230 wide (plus the gap between them), as many as fit across.
            readonly property int gap: 18
            readonly property int columns: Math.max(1, Math.ceil(width / (230 + gap)))
            cellWidth: Math.floor(width / columns)
            cellHeight: Math.floor((cellWidth - gap) / 0.95) + gap
            onCurrentIndexChanged: controller.remember(currentIndex)

            delegate: Item {
                id: cell
                required property int index
                required property string name
                required property string logo
                required property bool favorite
                required property bool dead
                required property string now
                width: grid.cellWidth
                height: grid.cellHeight

                ChannelCard {
                    objectName: "card" + cell.index
                    anchors { fill: parent; margins: grid.gap / 2 }
                    name: cell.name
                    logo: cell.logo
                    favorite: cell.favorite
                    dead: cell.dead
                    now: cell.now
                    onTapped: controller.open(cell.index)
                }
            }
        }

        Text {
            objectName: "emptyText"
            anchors.centerIn: parent
            width: parent.width - 80
            visible: controller.content === TvController.Empty
            text: controller.emptyText
            color: Theme.textSecondary
            font.pixelSize: 26
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        // A scope, so that the focus stays in the panel while its buttons swap during an update:
        // the arrows still lead out of it, and the button that appears afterwards takes it.
        FocusScope {
            id: panel
            objectName: "noChannels"
            anchors.centerIn: parent
            width: parent.width - 80
            height: panelColumn.height
            visible: controller.content === TvController.NoChannels
            // The channels came while a button here had the focus: the arrows would start from a
            // button that is gone, so the focus moves on to the selected group's row.
            onVisibleChanged: if (!visible && activeFocus) refocus.start()

            // Once the column has its rows.
            Timer {
                id: refocus
                interval: 0
                onTriggered: groupList.currentItem?.forceActiveFocus()
            }

            Column {
                id: panelColumn
                width: parent.width
                spacing: 28

                Text {
                    objectName: "panelText"
                    width: parent.width
                    text: controller.panelText
                    color: Theme.text
                    font.pixelSize: 26
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                BigButton {
                    objectName: "enableTest"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: controller.panelAction === TvController.EnableTest
                    label: "✅ Включить тестовый плейлист"
                    onTapped: controller.enableTest()
                    onVisibleChanged: if (visible && panel.activeFocus) forceActiveFocus()
                }
                BigButton {
                    objectName: "updateNow"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: controller.panelAction === TvController.UpdateNow
                    label: "🔄 Обновить сейчас"
                    onTapped: controller.updateNow()
                    onVisibleChanged: if (visible && panel.activeFocus) forceActiveFocus()
                }
            }
        }
    }
}
