pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell
import Vesko.Player

// The information box of a video: title, the secondary line, the position on a bar, and the key
// hint.
Column {
    id: info
    required property PlayerController controller

    spacing: 10

    Text {
        width: parent.width
        text: info.controller.videoTitle
        color: Theme.text
        font.pixelSize: 30
        font.weight: 700
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        visible: info.controller.videoInfo.length > 0
        width: parent.width
        text: info.controller.videoInfo
        color: Theme.textSecondary
        font.pixelSize: 22
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Row {
        width: parent.width
        spacing: 14
        Text {
            id: state
            text: info.controller.playing ? "▶" : "⏸"
            color: Theme.text
            font.pixelSize: 24
        }
        Text {
            id: position
            text: info.controller.positionText
            color: Theme.text
            font.pixelSize: 22
        }
        ProgressLine {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - state.width - position.width - duration.width - 3 * parent.spacing
            value: info.controller.progress
        }
        Text {
            id: duration
            text: info.controller.durationText
            color: Theme.text
            font.pixelSize: 22
        }
    }
    Text {
        width: parent.width
        text: I18n.tr("ОК — пауза    ◀ ▶ — перемотка")
        color: Theme.textSecondary
        font.pixelSize: 18
        elide: Text.ElideRight
    }
}
