pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell

// The time and the current weather of the user's city in one row; the clock redraws with the
// state's clock (every 15 seconds).
Row {
    id: clockWeather
    objectName: "clockWeather"

    // Text size of the time; the weather is drawn a little smaller.
    property real size: 32
    // Where the row must fit: the weather goes first, then the time, rather than overlap.
    property real maxWidth: Infinity

    spacing: weather.visible ? 0.6 * clockWeather.size : 0
    visible: clock.implicitWidth <= maxWidth

    Text {
        id: weather
        objectName: "weatherText"
        anchors.verticalCenter: parent.verticalCenter
        visible: text !== "" && implicitWidth + 0.6 * clockWeather.size + clock.implicitWidth <= clockWeather.maxWidth
        text: AppState.weatherText
        color: Theme.text
        font.pixelSize: 0.85 * clockWeather.size
    }

    Text {
        id: clock
        objectName: "clockText"
        anchors.verticalCenter: parent.verticalCenter
        text: Common.hhmm(AppState.clock.now)
        color: Theme.text
        font.pixelSize: clockWeather.size
        font.bold: true
    }
}
