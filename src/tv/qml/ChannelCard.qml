pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// One channel of the grid: its logo (the TV glyph when it has none), a heart for a favourite,
// the name and the programme on air. A channel that failed to play in this run is dimmed.
Tile {
    id: card

    required property string name
    required property string logo
    required property bool favorite
    required property bool dead
    required property string now

    focusScale: 1.04
    padding: 12
    opacity: dead ? 0.4 : 1.0

    Picture {
        id: picture
        objectName: "logo"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: nameText.top; bottomMargin: 8 }
        source: card.logo
        fs: Math.min(width, height) * 0.5
    }

    // In the card's own corner, clear of the logo.
    Text {
        objectName: "heart"
        anchors { right: parent.right; top: parent.top; rightMargin: -card.rightPadding + 6; topMargin: -card.topPadding + 2 }
        visible: card.favorite
        text: "❤"
        color: "#FF4D5E"
        font.pixelSize: 20
    }

    Text {
        id: nameText
        objectName: "name"
        anchors { left: parent.left; right: parent.right; bottom: nowText.top }
        text: card.name
        color: Theme.text
        font.pixelSize: 18
        font.weight: 600
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
    }

    // A blank line when the guide has nothing on air (an empty text keeps the height of one
    // line), so every card keeps its layout.
    Text {
        id: nowText
        objectName: "now"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        text: card.now
        color: Theme.textSecondary
        font.pixelSize: 15
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
    }
}
