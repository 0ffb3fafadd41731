import QtQuick
import Vesko.Shell

// A thin progress bar; `value` from 0 to 1.
Rectangle {
    id: line
    property real value: 0

    height: 6
    radius: 3
    color: "#33FFFFFF"
    Rectangle {
        width: parent.width * Math.max(0, Math.min(1, line.value))
        height: parent.height
        radius: parent.radius
        color: Theme.accent
    }
}
