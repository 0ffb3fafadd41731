pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.News

// The news line along the bottom: a clock box on the left, the moving line on the right. On the
// home screen it takes the focus and, on OK, opens what the home screen installed as the news
// list (and reports `chosen()`); over the player it is dimmer and never focusable.
Item {
    id: ticker

    required property AppState appState
    property bool interactive: false
    // Applies to the background (black at 0.78 of it) and to the line.
    property real strength: 1.0
    readonly property bool newsOn: line.newsOn

    signal chosen()

    implicitHeight: 46
    height: implicitHeight
    activeFocusOnTab: interactive
    focus: false

    NewsTickerLine {
        id: line
        state: ticker.appState
        textColor: Theme.text
        accentColor: Theme.accent
        separatorColor: Theme.textSecondary
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.78 * ticker.strength)
    }

    Item {
        id: clockBox
        objectName: "tickerClock"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: clockWeather.width + 28
        ClockWeather {
            id: clockWeather
            anchors.centerIn: parent
            size: 25.3
            opacity: ticker.strength
        }
    }

    Item {
        id: lane
        anchors { left: clockBox.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        clip: true

        Text {
            id: lineText
            objectName: "tickerLine"
            anchors.verticalCenter: parent.verticalCenter
            x: line.offset
            textFormat: Text.RichText
            text: line.entryCount > 0 ? line.text : I18n.tr("Новости загружаются…")
            color: Theme.text
            opacity: ticker.strength
            font.pixelSize: 22
            font.weight: Font.Medium
        }
    }

    // The highlight of the focused strip.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 3
        color: Theme.accent
        visible: ticker.activeFocus
    }

    FrameAnimation {
        running: ticker.visible
        onTriggered: line.advance(frameTime, lineText.contentWidth, ticker.width)
    }

    Keys.onPressed: (event) => {
        if (ticker.interactive && Common.isOk(event.key)) {
            event.accepted = true;
            line.openList(ticker);
            ticker.chosen();
        }
    }

    TapHandler {
        enabled: ticker.interactive
        onTapped: {
            ticker.forceActiveFocus();
            line.openList(ticker);
            ticker.chosen();
        }
    }
}
