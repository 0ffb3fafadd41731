pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell
import Vesko.Music

// The home header's now-playing tile: OK pauses or resumes. It never opens the music page.
// Without a current item it is absent.
Tile {
    id: mini
    objectName: "miniMusic"

    // The widest the tile may be; the title is shortened to fit and dropped when there is no room.
    property real maxWidth: 420
    // Without its title: the bars and the state never give way.
    readonly property real minWidth: leftPadding + rightPadding + miniBars.width + row.spacing + miniState.width

    visible: MusicEngine.active
    height: 56
    width: row.width + leftPadding + rightPadding
    focusScale: 1.04
    leftPadding: 14
    rightPadding: 16
    onTapped: MusicEngine.toggle()

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Bars {
            id: miniBars
            objectName: "miniBars"
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 26
            count: 6
            playing: MusicEngine.playing
            color: "gold"
        }
        Text {
            objectName: "miniTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, 260,
                                        mini.maxWidth - mini.leftPadding - mini.rightPadding - miniBars.width
                                        - miniState.width - 2 * row.spacing))
            visible: width > 40
            text: MusicEngine.currentTitle
            color: Theme.text
            font.pixelSize: 18
            font.weight: 600
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: miniState
            objectName: "miniState"
            anchors.verticalCenter: parent.verticalCenter
            text: MusicEngine.playing ? "⏸" : "▶"
            color: Theme.text
            font.pixelSize: 20
        }
    }
}
