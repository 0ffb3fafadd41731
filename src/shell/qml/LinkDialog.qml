pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

DialogFrame {
    id: dialog
    property string address
    property string button: "Открыть"

    panelWidth: 820
    showTitle: false

    Row {
        spacing: 28
        QrCode {
            objectName: "qr"
            width: 260
            height: 260
            margin: 10
            text: dialog.address
        }
        Column {
            width: 820 - 64 - 260 - 28
            spacing: 14
            Text {
                width: parent.width
                // The title is data (a server name, a page) and is shown as it is.
                text: dialog.title
                color: Theme.text
                font.pixelSize: 28
                font.weight: 700
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: I18n.tr("Наведите камеру телефона на QR-код")
                color: Theme.textSecondary
                font.pixelSize: 22
                wrapMode: Text.Wrap
            }
        }
    }

    actions: [
        BigButton {
            label: "Закрыть"
            textSize: 24
            onTapped: dialog.done(undefined)
        },
        BigButton {
            objectName: "open"
            label: dialog.button
            textSize: 24
            autofocus: true
            onTapped: Dialogs.openFromDialog(dialog, dialog.address)
        }
    ]
}
