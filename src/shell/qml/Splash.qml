pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// The start-up view while the application state loads.
Item {
    id: splash

    Column {
        anchors.centerIn: parent
        spacing: 26

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 120
            fillMode: Image.PreserveAspectFit
            source: Common.pictureUrl("asset:vesko_logo.png")
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Vesko TV"
            color: Theme.text
            font.pixelSize: 44
            font.weight: 800
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
