pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Settings

// The full terms of use as a page of its own. It asks for the vendor's newest text when it opens
// and shows a newer one as soon as it arrives.
Route {
    id: termsPage
    objectName: "termsPage"
    page: true

    IntroController {
        id: controller
        state: AppState
        dialogs: Dialogs
    }

    Component.onCompleted: {
        controller.refresh();
        flick.forceActiveFocus();
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: flick
        objectName: "termsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        focus: true

        readonly property real maxY: Math.max(0, contentHeight - height)

        // Animated steps, kept between the top and the end of the text.
        function scrollBy(delta: real) {
            const target = Math.max(0, Math.min(maxY, (step.running ? step.to : contentY) + delta));
            step.stop();
            step.from = contentY;
            step.to = target;
            step.start();
        }

        NumberAnimation {
            id: step
            target: flick
            property: "contentY"
            duration: 150
            easing.type: Easing.OutCubic
        }

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down || event.key === Qt.Key_PageDown) {
                flick.scrollBy(160);
                event.accepted = true;
            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_PageUp) {
                flick.scrollBy(-160);
                event.accepted = true;
            }
        }

        Column {
            id: content
            x: 80
            y: 40
            width: flick.width - 160
            spacing: 0

            Text {
                objectName: "termsTitle"
                width: content.width
                text: controller.termsTitle
                color: Theme.text
                font.pixelSize: 38
                font.weight: 800
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 24 }
            Column {
                width: content.width
                spacing: 18
                Repeater {
                    model: controller.termsParas
                    Text {
                        required property string modelData
                        width: content.width
                        text: modelData
                        color: Theme.text
                        font.pixelSize: 26
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    visible: text.length > 0
                    width: content.width
                    text: controller.termsUrl
                    color: Theme.textSecondary
                    font.pixelSize: 20
                    wrapMode: Text.WrapAnywhere
                }
            }
            Item { width: 1; height: 20 }
            BigButton {
                objectName: "termsBack"
                label: "◀  Назад"
                textSize: 24
                onTapped: Shell.navigator.close(termsPage)
            }
        }
    }
}
