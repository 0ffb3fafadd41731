pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell
import Vesko.Player

// The channel panel along the left edge: the favourite and programme buttons above the page's
// channel list. OK on a row goes to that channel.
FocusScope {
    id: panel
    required property PlayerController controller

    signal programmeRequested()

    // Opens on the current channel, as the fourth row from the top; its row takes the focus once
    // the panel has been drawn.
    function open() {
        list.currentIndex = panel.controller.index;
        list.contentY = list.originY + panel.controller.panelOffset(list.height);
        if (panel.Window.window) {
            afterFrame.enabled = true;
            panel.Window.window.update();
        } else {
            panel.focusCurrent();
        }
    }
    function focusCurrent() {
        if (!panel.controller.panelOpen)
            return;
        list.currentIndex = panel.controller.index;
        list.currentItem?.forceActiveFocus();
    }

    Connections {
        id: afterFrame
        target: panel.Window.window
        enabled: false
        function onFrameSwapped() {
            afterFrame.enabled = false;
            panel.focusCurrent();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
        // Clicks between the rows stay in the panel instead of reaching the video under it.
        MouseArea {
            anchors.fill: parent
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Row {
        id: buttons
        x: 18
        y: 18
        spacing: 12
        BigButton {
            objectName: "favButton"
            label: panel.controller.channelFav ? "💔 Убрать из любимых" : "❤ В любимые"
            textSize: 20
            onTapped: panel.controller.toggleFavourite()
        }
        BigButton {
            objectName: "programmeButton"
            label: "🗓 Программа"
            textSize: 20
            onTapped: panel.programmeRequested()
        }
    }

    ListView {
        id: list
        objectName: "channelList"
        anchors { left: parent.left; right: parent.right; top: buttons.bottom; bottom: parent.bottom }
        anchors.topMargin: 16
        clip: true
        model: panel.controller.channels
        // A focus scope, so that focusing the current item focuses its tile.
        delegate: FocusScope {
            id: row
            required property int index
            required property int number
            required property string name
            required property string logo
            required property string now
            required property bool dead
            required property bool favorite

            width: ListView.view.width
            height: 74

            Tile {
                objectName: "row" + row.index
                focus: true
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                radius: 10
                focusScale: 1.02
                selected: row.index === panel.controller.index
                color: selected ? Theme.tileSelected : "transparent"
                onTapped: panel.controller.goTo(row.index)

                // A dead channel is dimmed; the focus ring around it is not.
                Item {
                    anchors.fill: parent
                    opacity: row.dead ? 0.4 : 1

                    Text {
                        id: number
                        x: 12
                        width: 48
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.number
                        color: Theme.textSecondary
                        font.pixelSize: 20
                        horizontalAlignment: Text.AlignRight
                    }
                    Picture {
                        id: logo
                        anchors.left: number.right
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 64
                        height: 48
                        source: row.logo
                        fs: 26
                    }
                    Column {
                        anchors.left: logo.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: row.name + (row.favorite ? "  ❤" : "")
                            color: Theme.text
                            font.pixelSize: 22
                            font.weight: 600
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            visible: row.now.length > 0
                            width: parent.width
                            text: row.now
                            color: Theme.textSecondary
                            font.pixelSize: 17
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }
}
