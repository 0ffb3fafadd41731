pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

DialogFrame {
    id: dialog
    property string hint
    property string initial
    property bool password: false

    Rectangle {
        width: 700
        height: field.implicitHeight + 24
        radius: 10
        color: Theme.background
        border.width: 2
        border.color: field.activeFocus ? Theme.accent : "#33404D"

        TextInput {
            id: field
            objectName: "field"
            anchors.fill: parent
            anchors.margins: 12
            text: dialog.initial
            focus: true
            activeFocusOnTab: true
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: Theme.accentText
            cursorDelegate: Rectangle { width: 3; color: Theme.accent }
            font.pixelSize: 28
            clip: true
            echoMode: dialog.password ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: dialog.password ? (Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                              : Qt.ImhNone
            onAccepted: dialog.done(text)

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: field.text.length === 0
                text: I18n.tr(dialog.hint)
                color: Theme.textSecondary
                font.pixelSize: 24
            }
        }
    }

    actions: [
        BigButton {
            label: "Отмена"
            textSize: 24
            onTapped: dialog.done(undefined)
        },
        BigButton {
            objectName: "done"
            label: "Готово"
            textSize: 24
            onTapped: dialog.done(field.text)
        }
    ]
}
