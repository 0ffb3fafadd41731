pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell

// The current air-raid alert along the top of a screen; takes no space without one.
Rectangle {
    id: banner
    objectName: "alarmBanner"

    readonly property string level: AppState.alarmLevel
    readonly property bool shown: level !== ""

    visible: shown
    height: shown ? 56 : 0
    color: level === "red" ? "#E53935" : level === "yellow" ? "#F9A825" : "#43A047"

    readonly property color ink: level === "yellow" ? "#000000" : "#FFFFFF"

    Text {
        id: title
        objectName: "alarmTitle"
        anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
        text: I18n.tr(Common.levelTitle(banner.level))
        color: banner.ink
        font.pixelSize: 26
        font.weight: Font.Black
    }

    Text {
        objectName: "alarmPlaces"
        anchors {
            left: title.right; leftMargin: 24
            right: time.left; rightMargin: 24
            verticalCenter: parent.verticalCenter
        }
        text: AppState.alarmPlaces
        color: banner.ink
        font.pixelSize: 24
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Text {
        id: time
        objectName: "alarmTime"
        anchors { right: parent.right; rightMargin: 24; verticalCenter: parent.verticalCenter }
        text: Common.hhmm(AppState.alarmPosted)
        color: banner.ink
        font.pixelSize: 24
    }
}
