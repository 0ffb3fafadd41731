pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Settings

// The intro: what the program is, the test playlist offer and the acceptance of the terms; in
// re-ask mode only the acceptance. Its texts are the vendor's and are shown as they are.
FocusScope {
    id: intro
    objectName: "intro"

    signal finished()

    // Shown over a home screen whose controls took the focus at start, or later when the terms
    // are asked again: the first button takes it, once the screen is up.
    function takeFocus() {
        (controller.reask ? acceptButton : withTestButton).forceActiveFocus();
    }
    onVisibleChanged: if (visible) focusLater.start()
    Component.onCompleted: if (visible) focusLater.start()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: if (intro.visible) intro.takeFocus()
    }

    IntroController {
        id: controller
        state: AppState
        dialogs: Dialogs
        onFinished: intro.finished()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(1140, intro.width - 60)
        height: Math.min(680, intro.height - 40, content.implicitHeight + 2 * 44)
        radius: 28
        color: "#181E25"

        Flickable {
            id: flick
            anchors.fill: parent
            anchors.margins: 44
            contentWidth: width
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: flick.width
                spacing: 24

                Image {
                    height: 76
                    fillMode: Image.PreserveAspectFit
                    source: Common.pictureUrl("asset:vesko_logo.png")
                }
                Text {
                    objectName: "introTitle"
                    width: content.width
                    text: controller.introTitle
                    color: Theme.text
                    font.pixelSize: 40
                    font.weight: 800
                    wrapMode: Text.Wrap
                }
                Column {
                    width: content.width
                    spacing: 12
                    Repeater {
                        id: paras
                        model: controller.introParas
                        Text {
                            required property string modelData
                            required property int index
                            // With two or more paragraphs the last one is the small print.
                            readonly property bool smallPrint: paras.count >= 2 && index === paras.count - 1
                            objectName: "introPara" + index
                            width: content.width
                            text: modelData
                            color: smallPrint ? Theme.textSecondary : Theme.text
                            font.pixelSize: smallPrint ? 23 : 27
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Flow {
                    // Room for the focused button's ring and growth inside the clipped card.
                    x: 8
                    width: content.width - 16
                    spacing: 14
                    BigButton {
                        id: acceptButton
                        objectName: "introAccept"
                        visible: controller.reask
                        label: "✅ Приймаю"
                        textSize: 26
                        onTapped: controller.finishWithout()
                        onActiveFocusChanged: if (activeFocus) intro.reveal(this)
                    }
                    BigButton {
                        id: withTestButton
                        objectName: "introWithTest"
                        visible: !controller.reask
                        label: "✅ Увімкнути тестовий плейлист"
                        textSize: 26
                        onTapped: controller.finishWithTest()
                        onActiveFocusChanged: if (activeFocus) intro.reveal(this)
                    }
                    BigButton {
                        objectName: "introWithout"
                        visible: !controller.reask
                        label: "Без каналів"
                        textSize: 26
                        onTapped: controller.finishWithout()
                        onActiveFocusChanged: if (activeFocus) intro.reveal(this)
                    }
                    BigButton {
                        objectName: "introTerms"
                        label: "📄 Умови"
                        textSize: 26
                        onTapped: controller.openTerms()
                        onActiveFocusChanged: if (activeFocus) intro.reveal(this)
                    }
                }
                Text {
                    width: content.width
                    text: I18n.tr("Натискаючи кнопку, ви приймаєте умови використання.")
                    color: Theme.textSecondary
                    font.pixelSize: 20
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Scrolls the card so that a focused button is whole on screen.
    function reveal(item: Item) {
        const y = item.mapToItem(content, 0, 0).y;
        if (y < flick.contentY)
            flick.contentY = Math.max(0, y - 12);
        else if (y + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, y + item.height - flick.height + 12);
    }
}
