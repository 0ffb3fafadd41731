pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// The focusable, activatable box every screen is built of.
Item {
    id: tile

    property color color: Theme.tile
    property bool selected: false
    property bool autofocus: false
    property real radius: 14
    property real focusScale: 1.06
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    default property alias content: inner.data
    readonly property Item contentArea: inner

    signal tapped()

    activeFocusOnTab: true
    z: activeFocus ? 2 : 0
    scale: activeFocus ? focusScale : 1.0
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

    // Glow: the accent at 35 % fading out over about 18 pixels.
    Repeater {
        model: tile.activeFocus ? 6 : 0
        Rectangle {
            required property int index
            anchors.fill: box
            anchors.margins: -3 * (index + 1)
            radius: tile.radius + 3 * (index + 1)
            color: "transparent"
            border.width: 3
            border.color: Qt.rgba(1, 0.761, 0.102, 0.35 * (1 - index / 6))
        }
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: tile.radius
        color: tile.color
        border.width: 4
        border.color: tile.activeFocus ? Theme.accent
                    : tile.selected ? Qt.rgba(1, 0.761, 0.102, 0.45) : "transparent"
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.leftMargin: tile.leftPadding
        anchors.rightMargin: tile.rightPadding
        anchors.topMargin: tile.topPadding
        anchors.bottomMargin: tile.bottomPadding
    }

    Keys.onPressed: (event) => {
        if (Common.isOk(event.key)) {
            event.accepted = true;
            tile.tapped();
        }
    }

    TapHandler {
        onTapped: {
            tile.forceActiveFocus();
            tile.tapped();
        }
    }

    Component.onCompleted: if (autofocus) forceActiveFocus()
}
