pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell
import Vesko.Music
import Vesko.News

// Light music for the sofa: the visualiser fills the screen, the remote plays and pauses, skips
// and switches between lights and bars. Back closes it; playback goes on.
Route {
    id: disco
    objectName: "discoPage"
    page: true

    DiscoController {
        id: controller
        engine: MusicEngine
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Visualizer {
        objectName: "discoVisualizer"
        anchors.fill: parent
        engine: MusicEngine
        mode: MusicEngine.visMode
    }

    // Holds the focus; its keys go to the controller, and the ones it leaves close the page.
    Item {
        id: keys
        objectName: "discoKeys"
        focus: true
        Keys.onPressed: (event) => {
            if (controller.key(event.key))
                event.accepted = true;
        }
    }

    TapHandler {
        onTapped: controller.tap()
    }

    ClockWeather {
        objectName: "clockSlot"
        anchors { right: parent.right; top: parent.top; rightMargin: 40; topMargin: 30 }
        size: 40
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 40; rightMargin: 40; bottomMargin: 36 }
        spacing: 8

        Text {
            objectName: "discoTitle"
            width: parent.width
            text: controller.title
            color: "white"
            font.pixelSize: 64
            font.weight: 800
            elide: Text.ElideRight
            maximumLineCount: 1
            style: Text.Raised
            styleColor: "#80000000"
        }
        Text {
            objectName: "discoSubtitle"
            width: parent.width
            text: controller.subtitle
            color: "#E6FFFFFF"
            font.pixelSize: 30
            elide: Text.ElideRight
            maximumLineCount: 1
            style: Text.Raised
            styleColor: "#80000000"
        }
        Text {
            objectName: "discoHelp"
            width: parent.width
            text: I18n.tr("ОК — пауза    ◀ ▶ — песня    ▲ ▼ — огни / полосы")
            color: "#99FFFFFF"
            font.pixelSize: 20
        }
    }

    Component.onCompleted: keys.forceActiveFocus()
}
