pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// A message from the vendor: the text and, when it has an address, a button to its link dialog.
DialogFrame {
    id: dialog
    objectName: "inboxDialog"

    property string message
    property string url
    property string linkText

    showTitle: false

    // The buttons share one row, so Up and Down are free to scroll a long message.
    Keys.onUpPressed: (event) => {
        scroller.contentY = Math.max(0, scroller.contentY - 80);
        event.accepted = true;
    }
    Keys.onDownPressed: (event) => {
        scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY + 80));
        event.accepted = true;
    }

    panelWidth: width > 80 ? Math.min(900 + 64, width - 80) : 900 + 64

    Column {
        width: parent.width
        spacing: 20

        Row {
            spacing: 16
            Image {
                height: 40
                width: 40 * (implicitHeight > 0 ? implicitWidth / implicitHeight : 1)
                fillMode: Image.PreserveAspectFit
                source: Common.pictureUrl("asset:vesko_logo.png")
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.tr("Сообщение")
                color: Theme.text
                font.pixelSize: 28
                font.weight: 700
            }
        }

        Flickable {
            id: scroller
            objectName: "messageScroll"
            width: parent.width
            height: Math.min(contentHeight, dialog.height - 300)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Text {
                id: body
                width: scroller.width
                // The vendor's text, shown as it is.
                text: dialog.message
                color: Theme.text
                font.pixelSize: 28
                wrapMode: Text.Wrap
            }
        }
    }

    actions: [
        BigButton {
            objectName: "closeButton"
            label: "Закрыть"
            textSize: 24
            autofocus: dialog.url.length === 0
            onTapped: dialog.done(undefined)
        },
        BigButton {
            objectName: "linkButton"
            visible: dialog.url.length > 0
            // A label from the vendor: the word joiner keeps it from being translated.
            label: dialog.linkText.length > 0 ? dialog.linkText + "\u2060" : "Открыть"
            textSize: 24
            autofocus: dialog.url.length > 0
            onTapped: Dialogs.showLinkThen(dialog.message, dialog.url, "Открыть")
        }
    ]
}
