pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// A row of the settings page: the label in a fixed column, the controls wrapping beside it.
Item {
    id: row

    property string label
    default property alias controls: flow.data

    implicitHeight: Math.max(labelText.implicitHeight, flow.implicitHeight)

    Text {
        id: labelText
        width: 330 - 16
        anchors.top: parent.top
        anchors.topMargin: 8
        text: I18n.tr(row.label)
        color: Theme.text
        font.pixelSize: 24
        wrapMode: Text.Wrap
    }
    Flow {
        id: flow
        x: 330
        width: row.width - 330
        spacing: 12
    }
}
