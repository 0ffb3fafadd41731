pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Player

// The day's programme of one channel: from the programme on air (highlighted, with its
// description) on, at most 20 rows; the focused row shows its description too.
DialogFrame {
    id: dialog
    objectName: "programmeDialog"

    required property string channelName

    // A channel's name is data: the word joiner keeps the title from being translated.
    title: channelName + "\u2060"
    panelWidth: 900

    ProgrammeList {
        id: programme
        state: AppState
        channelName: dialog.channelName
    }

    Item {
        width: parent.width
        height: programme.emptyText.length > 0 ? 120 : Math.min(rows.contentHeight, 400)

        Text {
            anchors.centerIn: parent
            visible: programme.emptyText.length > 0
            text: programme.emptyText
            color: Theme.textSecondary
            font.pixelSize: 26
        }

        ListView {
            id: rows
            objectName: "programmeRows"
            anchors.fill: parent
            clip: true
            spacing: 6
            model: programme.rows
            delegate: Tile {
                id: row
                required property var modelData
                required property int index
                readonly property bool showDesc: (modelData.onAir || activeFocus) && modelData.desc.length > 0

                width: ListView.view.width
                height: rowColumn.implicitHeight + 20
                radius: 10
                focusScale: 1.01
                autofocus: index === 0
                color: modelData.onAir ? Theme.tileSelected : Theme.tile

                Column {
                    id: rowColumn
                    x: 16
                    y: 10
                    width: row.width - 32
                    spacing: 4
                    Text {
                        width: parent.width
                        text: row.modelData.time + "   " + row.modelData.title
                        color: Theme.text
                        font.pixelSize: 22
                        font.weight: row.modelData.onAir ? 700 : 400
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        visible: row.showDesc
                        width: parent.width
                        text: row.modelData.desc
                        color: Theme.textSecondary
                        font.pixelSize: 18
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    actions: [
        BigButton {
            objectName: "closeButton"
            label: "Закрыть"
            textSize: 24
            onTapped: dialog.done(undefined)
        }
    ]
}
