import QtQuick

// The rounded, 78 % opaque black box of the information overlays.
Rectangle {
    id: box
    default property alias content: column.data

    height: column.implicitHeight + 40
    radius: 20
    color: Qt.rgba(0, 0, 0, 0.78)

    Column {
        id: column
        x: 24
        y: 20
        width: box.width - 48
    }
}
