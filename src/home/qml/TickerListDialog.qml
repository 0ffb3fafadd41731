pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// The news ticker's items that have a link, one tile each; announcements in the accent colour.
DialogFrame {
    id: dialog
    objectName: "tickerListDialog"

    // [{text, link, ad}]
    property var items: []

    showTitle: false
    // The list is 1000 × 560 where the screen has room, and gives way on a larger text size.
    panelWidth: width > 80 ? Math.min(1000 + 64, width - 80) : 1000 + 64

    Column {
        width: parent.width
        spacing: 20

        Text {
            text: I18n.tr("Новости и предложения")
            color: Theme.text
            font.pixelSize: 30
            font.weight: 700
        }

        ListView {
            id: list
            objectName: "tickerList"
            width: parent.width
            height: Math.min(560, dialog.height - 300)
            clip: true
            spacing: 8
            // Room for the focused tile's enlargement and glow inside the clipped view.
            topMargin: 20
            bottomMargin: 20
            model: dialog.items
            delegate: Tile {
                id: row
                required property var modelData
                required property int index
                objectName: "newsItem" + index
                x: 18
                width: ListView.view.width - 36
                height: label.implicitHeight + 28
                padding: 14
                radius: 12
                color: "#222A33"
                focusScale: 1.02
                autofocus: index === 0
                onTapped: Dialogs.showLinkThen(row.modelData.text, row.modelData.link, "")

                Text {
                    id: label
                    width: parent.width
                    // News and announcements are shown as they came.
                    text: row.modelData.text
                    color: row.modelData.ad ? Theme.accent : Theme.text
                    font.pixelSize: 24
                    font.weight: 500
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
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
