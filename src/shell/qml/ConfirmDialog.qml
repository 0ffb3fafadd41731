pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

DialogFrame {
    id: dialog
    property string question

    Text {
        width: Math.min(implicitWidth, 900)
        text: I18n.tr(dialog.question)
        color: Theme.text
        font.pixelSize: 28
        wrapMode: Text.Wrap
    }

    actions: [
        BigButton {
            objectName: "no"
            label: "Нет"
            textSize: 24
            onTapped: dialog.done(false)
        },
        BigButton {
            objectName: "yes"
            label: "Да"
            textSize: 24
            autofocus: true
            onTapped: dialog.done(true)
        }
    ]
}
