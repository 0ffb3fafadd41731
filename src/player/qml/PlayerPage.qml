pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Platform
import Vesko.Player
import Vesko.News

// The full-screen player. Every part of the program pushes it by its address,
// "qrc:/qt/qml/Vesko/Player/qml/PlayerPage.qml", with initial properties:
//   live TV:  groupKey (string) — a group key as AppState.group() takes it ("__fav__", "__recent__",
//             "__all__" or a group name); the page takes that group's channels once, as they are
//             when it opens, and zaps through them; index (int) — the channel to start at.
//   videos:   videos — the list the C++ function openVideo() hands over; index (int).
// The page closes itself (Back, the end of the last video); nothing needs to hear of it.
Route {
    id: page
    objectName: "playerPage"

    page: true

    property string groupKey
    property var videos
    property int index: 0
    // An air-raid alert banner is shown along the top.
    readonly property bool alertShown: AppState.alarmLevel !== ""

    function close() {
        Shell.navigator.close(page);
    }

    onBackRequested: (event) => {
        if (ctl.back())
            event.accepted = true;
    }
    Keys.onPressed: (event) => {
        if (ctl.key(event.key, event.isAutoRepeat))
            event.accepted = true;
    }

    PlayerController {
        id: ctl
        state: AppState
        services: PlayerServices
        groupKey: page.groupKey
        videos: page.videos
        startIndex: page.index
        onCloseRequested: page.close()
        onPanelOpenChanged: {
            if (panelOpen)
                panel.open();
            else
                keys.forceActiveFocus();
        }
    }

    // Holds the focus while the panel is closed; its keys reach the page's handler above.
    Item {
        id: keys
        objectName: "playerKeys"
        focus: true
    }

    // 1: the video on black, with the pointer's gestures.
    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    VideoSurface {
        objectName: "video"
        anchors.fill: parent
        player: ctl.player
    }
    Item {
        anchors.fill: parent
        TapHandler {
            onTapped: ctl.tap()
        }
        DragHandler {
            target: null
            xAxis.enabled: false
            onActiveChanged: {
                if (!active)
                    ctl.swipe(centroid.velocity.y);
            }
        }
        WheelHandler {
            target: null
            onWheel: (event) => ctl.wheel(event.angleDelta.y)
        }
        HoverHandler {
            onPointChanged: ctl.mouseMoved()
        }
    }

    // 2: opening.
    Spinner {
        anchors.centerIn: parent
        visible: ctl.showSpinner
    }

    // 3: the error.
    Rectangle {
        objectName: "errorBox"
        anchors.centerIn: parent
        // Clear of the information box below it.
        anchors.verticalCenterOffset: -parent.height / 8
        visible: ctl.error.length > 0
        width: Math.min(errorText.implicitWidth + 64, parent.width - 80)
        height: errorText.implicitHeight + 40
        radius: 18
        color: "#CC000000"
        Text {
            id: errorText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 144)
            text: ctl.error
            color: Theme.text
            font.pixelSize: 28
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    // 4: a paused video.
    Text {
        anchors.centerIn: parent
        visible: ctl.showPause
        text: "⏸"
        color: Theme.text
        font.pixelSize: 120
    }

    // 5: the logo, clear of the alert banner.
    BrandOverlay {
        topOffset: page.alertShown ? 70 : 16
    }

    // 6: the alert banner.
    Item {
        id: alertSlot
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: childrenRect.height
        AlarmBanner {
            width: parent.width
        }
    }

    // 7: the information box; higher while the ticker runs under it.
    InfoBox {
        objectName: "infoBox"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: tickerSlot.visible ? 96 : 40
        width: Math.min(900, parent.width - 80)
        visible: ctl.infoVisible && !ctl.panelOpen
        TvInfo {
            visible: ctl.live
            width: parent.width
            controller: ctl
        }
        VodInfo {
            visible: !ctl.live
            width: parent.width
            controller: ctl
        }
    }

    // 8: page messages.
    Rectangle {
        id: toastBox
        objectName: "toastBox"
        // Over the video beside an open panel, which would cover its start (the panel's own
        // "added to favourites" among them).
        readonly property real start: ctl.panelOpen ? panel.width : 0
        x: start + (page.width - start - width) / 2
        y: page.alertShown ? 130 : 84
        visible: ctl.toastText.length > 0
        width: Math.min(toastText.implicitWidth + 56, page.width - start - 80)
        height: toastText.implicitHeight + 28
        radius: 14
        color: "#E6263241"
        Text {
            id: toastText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toastBox.width - 56)
            elide: Text.ElideRight
            text: ctl.toastText
            color: Theme.text
            font.pixelSize: 26
        }
    }

    // 9: the news ticker.
    Item {
        id: tickerSlot
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: childrenRect.height
        visible: ctl.newsOn && !ctl.panelOpen
        NewsTicker {
            objectName: "newsTicker"
            width: parent.width
            appState: AppState
            strength: 0.9
        }
    }

    // 10: the channel panel.
    ChannelPanel {
        id: panel
        objectName: "channelPanel"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: Math.min(520, parent.width * 0.45)
        visible: ctl.live && ctl.panelOpen
        controller: ctl
        onProgrammeRequested: Shell.navigator.push(programmeDialog, { channelName: ctl.channelName })
    }

    // 11: Back for the mouse and touch; the remote has its own.
    Rectangle {
        objectName: "backButton"
        // Centred over the video, beside the panel while it is open.
        x: (ctl.panelOpen ? panel.width + (page.width - panel.width - width) / 2 : (page.width - width) / 2)
        y: page.alertShown ? 70 : 16
        visible: ctl.infoVisible || ctl.panelOpen
        width: backText.implicitWidth + 40
        height: backText.implicitHeight + 20
        radius: height / 2
        color: "#B3000000"
        Text {
            id: backText
            anchors.centerIn: parent
            text: "⬅ " + I18n.tr("Назад")
            color: Theme.text
            font.pixelSize: 24
        }
        TapHandler {
            onTapped: page.close()
        }
    }

    Component {
        id: programmeDialog
        ProgrammeDialog {}
    }
}
