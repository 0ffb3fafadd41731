pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// A modal dialog: a dimmed backdrop (a click on it closes the dialog), a panel with a title,
// content and a row of actions. Routes built on it close through Dialogs.close(dialog, result).
Route {
    id: dialog

    dismissible: true
    property string title
    property bool showTitle: true
    property real panelWidth: 0
    default property alias content: body.data
    property alias actions: actionRow.data

    function done(result) {
        Dialogs.close(dialog, result);
    }

    Rectangle {
        anchors.fill: parent
        color: "#99000000"
        // A dialog that must be answered (a mandatory update) stays.
        TapHandler {
            onTapped: if (dialog.dismissible) dialog.done(undefined)
        }
    }

    Rectangle {
        id: panel
        objectName: "panel"
        anchors.centerIn: parent
        width: dialog.panelWidth > 0 ? dialog.panelWidth
                                     : Math.min(parent.width - 80, Math.max(body.childrenRect.width, actionRow.implicitWidth) + 64)
        height: column.implicitHeight + 56
        radius: 22
        color: Theme.panel
        // A click on the panel (its text, a blank corner) is taken here, under the controls, so it
        // never reaches the backdrop and closes the dialog with what was typed in it.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: column
            x: 32
            y: 28
            width: panel.width - 64
            spacing: 24

            Text {
                visible: dialog.showTitle && dialog.title.length > 0
                width: parent.width
                text: I18n.tr(dialog.title)
                color: Theme.text
                font.pixelSize: 28
                font.weight: 700
                wrapMode: Text.Wrap
            }
            Item {
                id: body
                width: parent.width
                height: childrenRect.height
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                spacing: 16
            }
        }
    }
}
