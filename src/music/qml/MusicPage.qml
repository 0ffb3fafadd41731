pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Music

// The music section: the menu (songs, radio, favourites, the radio groups), the list of the chosen
// tab and the play panel. Each of the three parts is a focus group of its own; the arrows move
// inside a part and across to the next.
Route {
    id: musicPage
    objectName: "musicPage"
    page: true

    // Back clears a radio group first; only then does the home screen handle it.
    onBackRequested: (event) => {
        if (controller.back())
            event.accepted = true;
    }

    MusicController {
        id: controller
        objectName: "musicController"
        state: AppState
        engine: MusicEngine
    }

    Component {
        id: discoPage
        DiscoPage {}
    }

    // 1: the menu.
    FocusScope {
        id: menu
        objectName: "musicMenu"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; leftMargin: 16; topMargin: 8; bottomMargin: 8 }
        width: 300

        Flickable {
            id: menuFlick
            anchors.fill: parent
            contentHeight: menuColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: menuColumn
                width: menuFlick.width
                spacing: 4
                // Room for the focused row's ring at both ends.
                topPadding: 10
                bottomPadding: 10

                MenuRow {
                    objectName: "tab:songs"
                    width: menuColumn.width
                    icon: "🎵"
                    word: "Мои песни"
                    count: controller.songCount
                    selected: controller.tab === "songs"
                    onTapped: controller.selectTab("songs")
                }
                MenuRow {
                    objectName: "tab:radio"
                    width: menuColumn.width
                    icon: "📻"
                    word: "Радио"
                    count: controller.stationCount
                    selected: controller.tab === "radio"
                    onTapped: controller.selectTab("radio")
                }
                MenuRow {
                    objectName: "tab:fav"
                    width: menuColumn.width
                    icon: "❤"
                    iconColor: "#FF4D5E"
                    word: "Любимое"
                    selected: controller.tab === "fav"
                    onTapped: controller.selectTab("fav")
                }
                Item {
                    width: parent.width
                    height: shuffleAll.height + 16
                    visible: controller.canShuffleAll
                    BigButton {
                        id: shuffleAll
                        objectName: "shuffleAll"
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 8; rightMargin: 8 }
                        label: "🔀 Всё вперемешку"
                        textSize: 20
                        onTapped: controller.shuffleAll()
                    }
                }
                Repeater {
                    model: controller.groups
                    MenuRow {
                        required property string modelData
                        objectName: "group:" + modelData
                        width: menuColumn.width
                        word: modelData
                        textSize: 18
                        height: 52
                        selected: controller.groupFilter === modelData
                        onTapped: controller.selectGroup(modelData)
                    }
                }
            }
        }
    }

    // 2: the list of the chosen tab.
    FocusScope {
        id: listPart
        objectName: "musicList"
        anchors { left: menu.right; right: panel.left; top: parent.top; bottom: parent.bottom; leftMargin: 12; rightMargin: 12; topMargin: 8; bottomMargin: 8 }

        ListView {
            id: list
            objectName: "list"
            anchors.fill: parent
            visible: controller.content === MusicController.List
            clip: true
            model: controller.items
            spacing: 0
            // Room for the focused row's ring and its growth at the ends.
            topMargin: 6
            bottomMargin: 6
            reuseItems: true

            delegate: Item {
                id: row
                required property int index
                required property string title
                required property string sub
                required property bool isStation
                required property string logo
                required property bool favorite
                required property bool current
                width: list.width
                height: 80

                Tile {
                    objectName: "row" + row.index
                    anchors { fill: parent; margins: 5; leftMargin: 8; rightMargin: 8 }
                    selected: row.current
                    color: selected ? Theme.tileSelected : Theme.tile
                    focusScale: 1.02
                    leftPadding: 10
                    rightPadding: 14
                    onTapped: controller.activate(row.index)

                    Item {
                        id: badge
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        width: 52
                        height: 52
                        Bars {
                            objectName: "rowBars"
                            anchors.fill: parent
                            anchors.margins: 6
                            visible: row.current
                            count: 5
                            playing: MusicEngine.playing
                            color: Theme.accent
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !row.current && !row.isStation
                            text: "🎵"
                            font.pixelSize: 28
                            color: Theme.text
                        }
                        Picture {
                            anchors.fill: parent
                            visible: !row.current && row.isStation
                            source: row.isStation ? row.logo : ""
                            fallback: "📻"
                            fs: 28
                        }
                    }
                    Column {
                        anchors { left: badge.right; leftMargin: 14; right: heart.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        Text {
                            width: parent.width
                            text: row.title
                            color: Theme.text
                            font.pixelSize: 20
                            font.weight: 600
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            width: parent.width
                            visible: row.sub !== ""
                            text: row.sub
                            color: Theme.textSecondary
                            font.pixelSize: 16
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Text {
                        id: heart
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: row.favorite ? "❤" : ""
                        color: "#FF4D5E"
                        font.pixelSize: 20
                    }
                }
            }
        }

        Spinner {
            objectName: "listSpinner"
            anchors.centerIn: parent
            visible: controller.content === MusicController.Loading
        }

        // A scope, so the focus stays here when the button comes or goes under it.
        FocusScope {
            id: emptyPart
            objectName: "emptyPart"
            anchors.centerIn: parent
            width: parent.width - 60
            height: emptyColumn.height
            visible: controller.content === MusicController.Empty

            Column {
                id: emptyColumn
                width: parent.width
                spacing: 28
                Text {
                    objectName: "emptyText"
                    width: parent.width
                    text: controller.emptyText
                    color: Theme.textSecondary
                    font.pixelSize: 24
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                BigButton {
                    objectName: "enableTest"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // The column is narrow: a long translation takes two lines.
                    width: Math.min(implicitWidth, parent.width)
                    lines: 2
                    visible: controller.offerTest
                    label: "✅ Включить тестовый плейлист"
                    onTapped: controller.enableTest()
                }
            }
        }
    }

    // 3: the play panel.
    FocusScope {
        id: panel
        objectName: "playPanel"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom; rightMargin: 16; topMargin: 8; bottomMargin: 12 }
        width: 420

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.panel
        }

        Text {
            objectName: "choose"
            anchors.centerIn: parent
            width: parent.width - 40
            visible: !MusicEngine.active
            text: I18n.tr("Выберите песню или радио")
            color: Theme.textSecondary
            font.pixelSize: 22
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Item {
            id: playing
            anchors.fill: parent
            visible: MusicEngine.active

            // The picture area takes the height the rest leaves.
            Item {
                id: pictureArea
                objectName: "pictureArea"
                anchors { left: parent.left; right: parent.right; top: parent.top; bottom: details.top; bottomMargin: 10 }
                clip: true

                Visualizer {
                    objectName: "panelVisualizer"
                    anchors.fill: parent
                    engine: MusicEngine
                    mode: MusicEngine.visMode
                }

                Item {
                    id: coverBox
                    objectName: "cover"
                    anchors.centerIn: parent
                    // A square: the cover is cut to one.
                    width: Math.round(0.55 * Math.min(pictureArea.width, pictureArea.height))
                    height: width

                    Rectangle {
                        anchors.fill: parent
                        radius: width * 0.07
                        color: "#80000000"
                        visible: MusicEngine.currentIsStation || cover.status !== Image.Ready
                    }
                    Image {
                        id: cover
                        objectName: "coverImage"
                        anchors.fill: parent
                        visible: !MusicEngine.currentIsStation && status === Image.Ready
                        source: controller.coverSource
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        smooth: true
                    }
                    Text {
                        objectName: "coverGlyph"
                        anchors.centerIn: parent
                        visible: !MusicEngine.currentIsStation && (cover.status === Image.Error || cover.status === Image.Null)
                        text: "🎵"
                        font.pixelSize: parent.width * 0.45
                        color: Theme.text
                    }
                    Picture {
                        objectName: "stationLogo"
                        anchors { fill: parent; margins: Math.min(40, parent.width / 4) }
                        visible: MusicEngine.currentIsStation
                        source: MusicEngine.currentIsStation ? MusicEngine.current.logo : ""
                        fallback: "📻"
                        fs: parent.width * 0.4
                    }
                }
            }

            Column {
                id: details
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 18; rightMargin: 18; bottomMargin: 12 }
                spacing: 6

                Text {
                    objectName: "title"
                    width: parent.width
                    text: MusicEngine.currentTitle
                    color: Theme.text
                    font.pixelSize: 22
                    font.weight: 700
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    objectName: "secondLine"
                    width: parent.width
                    visible: text !== ""
                    text: controller.secondLine
                    color: Theme.textSecondary
                    font.pixelSize: 17
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                }
                Row {
                    objectName: "progressRow"
                    visible: controller.songShown
                    width: parent.width
                    spacing: 10
                    Text {
                        id: elapsed
                        objectName: "elapsed"
                        text: controller.elapsedText
                        color: Theme.textSecondary
                        font.pixelSize: 15
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - elapsed.width - total.width - 2 * parent.spacing
                        height: 6
                        radius: 3
                        color: "#33FFFFFF"
                        Rectangle {
                            objectName: "progressBar"
                            width: parent.width * controller.progress
                            height: parent.height
                            radius: 3
                            color: Theme.accent
                        }
                    }
                    Text {
                        id: total
                        objectName: "total"
                        text: controller.totalText
                        color: Theme.textSecondary
                        font.pixelSize: 15
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Text {
                    objectName: "connecting"
                    width: parent.width
                    visible: controller.connecting
                    text: I18n.tr("Подключаюсь…")
                    color: Theme.textSecondary
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    objectName: "error"
                    width: parent.width
                    visible: text !== ""
                    // The engine's error comes untranslated: it carries the no-translate mark.
                    text: I18n.tr(controller.errorText)
                    color: Theme.error
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                }

                Flow {
                    id: buttons
                    objectName: "buttons"
                    width: parent.width
                    spacing: 8
                    topPadding: 6

                    PanelButton { objectName: "prev"; label: "⏮"; onTapped: MusicEngine.prev() }
                    PanelButton { objectName: "toggle"; label: controller.playLabel; onTapped: MusicEngine.toggle() }
                    PanelButton { objectName: "next"; label: "⏭"; onTapped: MusicEngine.next() }
                    PanelButton { objectName: "fav"; label: controller.favLabel; onTapped: controller.toggleFav() }
                    PanelButton {
                        objectName: "shuffle"
                        visible: controller.songShown
                        label: controller.shuffleLabel
                        onTapped: MusicEngine.toggleShuffle()
                    }
                    PanelButton { objectName: "quieter"; label: "🔉"; onTapped: controller.volumeDown() }
                    PanelButton { objectName: "louder"; label: "🔊"; onTapped: controller.volumeUp() }
                    PanelButton { objectName: "stop"; label: "⏹"; onTapped: MusicEngine.stop() }
                    PanelButton { objectName: "look"; label: controller.visLabel; onTapped: MusicEngine.toggleVisMode() }
                    PanelButton { objectName: "disco"; label: "🌈"; onTapped: Shell.navigator.push(discoPage) }
                }

                Text {
                    objectName: "volume"
                    width: parent.width
                    text: controller.volumeText
                    color: Theme.textSecondary
                    font.pixelSize: 15
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }

    // A menu entry: an icon, a word (translated) and a number at the right once it is known.
    component MenuRow: Tile {
        id: menuRow
        property string icon
        property color iconColor: Theme.text
        property string word
        property int count: -1
        property real textSize: 20
        height: 60
        color: selected ? Theme.tileSelected : Theme.tile
        focusScale: 1.03
        leftPadding: 14
        rightPadding: 14

        Text {
            id: iconText
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            width: menuRow.icon === "" ? 0 : 34
            text: menuRow.icon
            font.pixelSize: 22
            color: menuRow.iconColor
        }
        Text {
            anchors { left: iconText.right; leftMargin: menuRow.icon === "" ? 0 : 6; right: countText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: I18n.tr(menuRow.word)
            color: Theme.text
            font.pixelSize: menuRow.textSize
            font.weight: 600
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: countText
            objectName: "count"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: menuRow.count >= 0 ? menuRow.count : ""
            color: Theme.textSecondary
            font.pixelSize: 18
        }
    }

    // One of the panel's buttons: an emoji on a small tile.
    component PanelButton: Tile {
        id: button
        property string label
        width: 70
        height: 56
        focusScale: 1.08
        Text {
            anchors.centerIn: parent
            text: button.label
            color: Theme.text
            font.pixelSize: 24
        }
    }
}
