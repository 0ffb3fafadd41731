pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Home
import Vesko.News
import Vesko.Movies
import Vesko.Tv
import Vesko.Music
import Vesko.News
import Vesko.Settings

// The home page: the splash while the state starts, then the header with the four sections and
// the section area. It never closes: Back runs the controller's back() instead.
Route {
    id: home

    page: true
    canPop: false

    readonly property var sections: [
        { icon: "📺", word: "Телевизор" },
        { icon: "🎬", word: "Фильмы" },
        { icon: "🎵", word: "Музыка" },
        { icon: "⚙", word: "Настройки" }
    ]

    onBackRequested: (event) => {
        controller.back();
        event.accepted = true;
    }

    HomeController {
        id: controller
        state: AppState
        shell: Shell
        dialogs: Dialogs
        page: home
        currentPage: controller.section === 0 ? tvPage
                   : controller.section === 1 ? moviesPage
                   : controller.section === 2 ? musicPage
                   : settingsPage
        // Back may change the section from anywhere; the focus follows the selection, so the
        // ring never stays on a button that is no longer the chosen one.
        onSectionChanged: sectionButtons.itemAt(controller.section)?.forceActiveFocus()
        onResumeRequested: (channel) => tvPage.resume(channel)
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    IntroScreen {
        anchors.fill: parent
        visible: controller.needIntro
        onFinished: {
            controller.onApp();
            sectionButtons.itemAt(controller.section)?.forceActiveFocus();
        }
    }

    Splash {
        anchors.fill: parent
        visible: !controller.needIntro && !controller.ready
    }

    FocusScope {
        id: mainView
        objectName: "mainView"
        anchors.fill: parent
        visible: !controller.needIntro && controller.ready
        focus: visible

        // Slot for the alert banner.
        Item {
            id: alertSlot
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: childrenRect.height
            AlarmBanner {
                width: parent.width
            }
        }

        Rectangle {
            id: header
            anchors { left: parent.left; right: parent.right; top: alertSlot.bottom }
            height: 92
            color: Theme.panel

            Row {
                id: sectionsRow
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 24
                spacing: 18
                Repeater {
                    id: sectionButtons
                    model: home.sections
                    BigButton {
                        required property var modelData
                        required property int index
                        objectName: "section" + index
                        // The word is translated on its own; the emoji and space go in front.
                        label: modelData.icon + " " + I18n.tr(modelData.word)
                        textSize: 26
                        autofocus: index === 0
                        selected: controller.section === index
                        onTapped: controller.section = index
                    }
                }
            }

            // The mini player (not on the music section), then the clock and weather.
            Row {
                id: rightRow
                // Room right of the section buttons, a margin kept on both sides.
                readonly property real rightRoom: header.width - sectionsRow.x - sectionsRow.width - 2 * 24

                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 18
                MiniMusic {
                    id: miniMusic
                    visible: MusicEngine.active && controller.section !== 2
                    // What the section buttons and the clock leave: the title gives way, the
                    // buttons never do.
                    maxWidth: rightRow.rightRoom - (clockWeather.visible ? clockWeather.width + 18 : 0)
                }
                ClockWeather {
                    id: clockWeather
                    anchors.verticalCenter: parent.verticalCenter
                    size: 32
                    // The clock gives way to the mini player's bars and button, which cannot.
                    maxWidth: rightRow.rightRoom - (miniMusic.visible ? miniMusic.minWidth + rightRow.spacing : 0)
                }
            }
        }

        // The vendor's announcements, while there are any.
        Item {
            id: adsSlot
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: adsBar.visible ? adsBar.height : 0
            Rectangle {
                id: adsBar
                objectName: "adsBar"
                visible: headerAds.count > 0
                width: parent.width
                height: headerAds.height + 16
                color: "#14181D"
                HeaderAds {
                    id: headerAds
                    x: 24
                    y: 8
                    width: parent.width - 48
                }
            }
        }

        Item {
            id: sectionArea
            anchors { left: parent.left; right: parent.right; top: adsSlot.bottom; bottom: tickerSlot.top }
            // Hidden pages are invisible, so the arrows never reach them.
            TvPage {
                id: tvPage
                anchors.fill: parent
                visible: controller.section === 0
            }
            MoviesPage {
                id: moviesPage
                anchors.fill: parent
                visible: controller.section === 1
            }
            // Kept with the home screen, so the tab, the group and the library stay between visits.
            MusicPage {
                id: musicPage
                anchors.fill: parent
                visible: controller.section === 2
            }
            SettingsPage {
                id: settingsPage
                anchors.fill: parent
                visible: controller.section === 3
            }
        }

        // Slot for the news ticker.
        Item {
            id: tickerSlot
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            // Without the ticker the section area reaches the bottom.
            height: newsTicker.visible ? newsTicker.height : 0
            NewsTicker {
                id: newsTicker
                objectName: "newsTicker"
                width: parent.width
                appState: AppState
                interactive: true
                visible: newsOn
            }
        }
    }
}
