pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell
import Vesko.Player

// The information box of a live channel: logo, number, name, the programme on air with its
// progress, the next one, and the key hint.
Row {
    id: info
    required property PlayerController controller

    spacing: 20

    Rectangle {
        width: 120
        height: 90
        radius: 12
        color: Theme.tile
        Picture {
            anchors.fill: parent
            anchors.margins: 8
            source: info.controller.channelLogo
            fs: 40
        }
    }

    Column {
        width: info.width - 140
        spacing: 8

        Row {
            width: parent.width
            spacing: 12
            Text {
                id: number
                text: info.controller.index + 1
                color: Theme.accent
                font.pixelSize: 30
                font.weight: 800
            }
            Text {
                objectName: "channelName"
                width: Math.min(implicitWidth, parent.width - number.width - heart.width - 24)
                text: info.controller.channelName
                color: Theme.text
                font.pixelSize: 30
                font.weight: 700
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: heart
                visible: info.controller.channelFav
                text: "❤"
                color: "#E53950"
                font.pixelSize: 28
            }
        }

        Text {
            visible: info.controller.hasNow
            width: parent.width
            text: info.controller.nowStart + "  " + info.controller.nowTitle
            color: Theme.text
            font.pixelSize: 24
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        ProgressLine {
            visible: info.controller.hasNow
            width: parent.width
            value: info.controller.nowProgress
        }
        Text {
            visible: info.controller.hasNext
            width: parent.width
            text: info.controller.nextStart + "  " + info.controller.nextTitle
            color: Theme.textSecondary
            font.pixelSize: 22
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            text: I18n.tr("▲ ▼ — другой канал    ОК — список каналов")
            color: Theme.textSecondary
            font.pixelSize: 18
            elide: Text.ElideRight
        }
    }
}
