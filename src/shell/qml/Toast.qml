import QtQuick
import Vesko.Shell

// The message bar: one translated message at a time, three seconds each.
Rectangle {
    id: toast
    objectName: "toast"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 60
    width: Math.min(label.implicitWidth + 56, parent.width - 80)
    height: label.implicitHeight + 28
    radius: 14
    color: "#263241"
    visible: Dialogs.toastShown
    z: 1000

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, toast.parent.width - 136)
        text: I18n.tr(Dialogs.toastText)
        color: Theme.text
        font.pixelSize: 26
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
