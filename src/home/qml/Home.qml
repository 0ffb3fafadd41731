pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Home
import Vesko.Movies
import Vesko.Tv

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
                   : placeholders.count >= controller.section - 1 ? placeholders.itemAt(controller.section - 2) as Route
                   : null
        // Back may change the section from anywhere; the focus follows the selection, so the
        // ring never stays on a button that is no longer the chosen one.
        onSectionChanged: sectionButtons.itemAt(controller.section)?.forceActiveFocus()
        onResumeRequested: (channel) => tvPage.resume(channel)
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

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
        }

        Rectangle {
            id: header
            anchors { left: parent.left; right: parent.right; top: alertSlot.bottom }
            height: 92
            color: Theme.panel

            Row {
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

            // Slot for the mini player, or the clock and weather on the music section.
            Row {
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 18
            }
        }

        // Slot for the announcement bar.
        Item {
            id: adsSlot
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: childrenRect.height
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
            // The sections still to come.
            Repeater {
                id: placeholders
                model: home.sections.slice(2)
                Route {
                    id: sectionPage
                    page: true
                    required property var modelData
                    required property int index
                    objectName: "page" + (index + 2)
                    anchors.fill: parent
                    visible: controller.section === index + 2
                    Text {
                        anchors.centerIn: parent
                        text: I18n.tr(sectionPage.modelData.word)
                        color: Theme.textSecondary
                        font.pixelSize: 40
                    }
                }
            }
        }

        // Slot for the news ticker.
        Item {
            id: tickerSlot
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: childrenRect.height
        }
    }
}
