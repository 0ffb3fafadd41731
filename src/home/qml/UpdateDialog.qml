pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Home

// The state's update offer: notes, the download with its progress, the failure text. A mandatory
// offer has no "Позже" and does not close on a click outside.
DialogFrame {
    id: dialog
    objectName: "updateDialog"

    readonly property UpdateController updater: controller

    showTitle: false
    panelWidth: width > 80 ? Math.min(860 + 64, width - 80) : 860 + 64
    dismissible: !controller.force

    UpdateController {
        id: controller
        objectName: "updater"
        state: AppState
    }

    Column {
        width: parent.width
        spacing: 16

        Text {
            width: parent.width
            text: "🆕 " + I18n.trf("Вышла новая версия %s", [controller.version])
            color: Theme.text
            font.pixelSize: 32
            font.weight: 800
            wrapMode: Text.Wrap
        }
        Text {
            visible: controller.notes.length > 0
            width: parent.width
            // The vendor's notes, shown as they are.
            text: controller.notes
            color: Theme.text
            font.pixelSize: 24
            wrapMode: Text.Wrap
        }
        Column {
            objectName: "progress"
            visible: controller.downloading
            width: parent.width
            spacing: 8
            Rectangle {
                width: parent.width
                height: 14
                radius: 7
                color: Qt.rgba(1, 1, 1, 0.24)
                Rectangle {
                    width: parent.width * controller.progress
                    height: parent.height
                    radius: 7
                    color: Theme.accent
                }
            }
            Text {
                objectName: "progressText"
                text: I18n.trf("Скачиваю… %d%%", [controller.percent])
                color: Theme.textSecondary
                font.pixelSize: 22
            }
        }
        Text {
            objectName: "errorText"
            visible: controller.error.length > 0
            width: parent.width
            text: controller.error
            color: Theme.accent
            font.pixelSize: 22
            wrapMode: Text.Wrap
        }
    }

    actions: [
        BigButton {
            objectName: "laterButton"
            visible: !controller.force
            label: "Позже"
            textSize: 24
            onTapped: {
                controller.later();
                dialog.done(undefined);
            }
        },
        BigButton {
            objectName: "updateButton"
            label: "⬇ " + I18n.tr("Обновить")
            textSize: 24
            autofocus: true
            // Inactive while a download runs (the controller ignores it then).
            opacity: controller.downloading ? 0.5 : 1
            onTapped: controller.start()
        }
    ]
}
