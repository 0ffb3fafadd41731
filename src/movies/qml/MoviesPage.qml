pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Movies

// The films section: the section column on the left, the open level's cards on the right with
// the breadcrumb above them. Back climbs one level before the home screen takes it.
Route {
    id: moviesPage
    objectName: "moviesPage"
    page: true

    onBackRequested: (event) => { event.accepted = controller.back(); }

    MoviesController {
        id: controller
        objectName: "moviesController"
        state: AppState
        shell: Shell
        // Every new level starts at its first card, scrolled to the top.
        onLevelSerialChanged: {
            grid.currentIndex = 0;
            grid.positionViewAtBeginning();
        }
    }

    Item {
        id: sectionColumn
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; leftMargin: 16; topMargin: 8; bottomMargin: 8 }
        width: 330

        ListView {
            id: sectionList
            objectName: "sections"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: Math.min(contentHeight, parent.height - (hint.visible ? hint.height + 12 : 0))
            clip: true
            model: controller.sections
            // A new model puts the list back at its first row; the focus belongs on the open one.
            onModelChanged: currentIndex = controller.sectionIndex

            delegate: FocusScope {
                id: row
                required property int index
                required property var modelData
                width: sectionList.width
                height: 66

                Tile {
                    objectName: "section:" + row.modelData.key
                    focus: true
                    anchors { fill: parent; margins: 4; leftMargin: 8; rightMargin: 8 }
                    selected: row.modelData.selected
                    color: selected ? Theme.tileSelected : Theme.tile
                    focusScale: 1.03
                    leftPadding: 14
                    rightPadding: 14
                    onTapped: controller.open(row.modelData.key)

                    Text {
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                        text: row.modelData.label
                        color: Theme.text
                        font.pixelSize: 20
                        font.weight: 600
                        // A little smaller before a long label ("Продолжить просмотр") is cut.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 16
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }

        Text {
            id: hint
            objectName: "hint"
            anchors { left: parent.left; right: parent.right; top: sectionList.bottom; topMargin: 12; leftMargin: 10; rightMargin: 10 }
            visible: !controller.hasServer
            text: I18n.tr("Медиасервер подключается в «Настройках»")
            color: Theme.textSecondary
            font.pixelSize: 18
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: area
        anchors { left: sectionColumn.right; right: parent.right; top: parent.top; bottom: parent.bottom; leftMargin: 8; rightMargin: 8 }

        Text {
            id: breadcrumb
            objectName: "breadcrumb"
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 8; leftMargin: 10 }
            text: controller.breadcrumb
            color: Theme.textSecondary
            font.pixelSize: 20
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Item {
            id: content
            anchors { left: parent.left; right: parent.right; top: breadcrumb.bottom; bottom: parent.bottom; topMargin: 8 }

            Spinner {
                objectName: "spinner"
                anchors.centerIn: parent
                visible: controller.loading
            }

            Text {
                objectName: "emptyText"
                anchors.centerIn: parent
                width: parent.width - 80
                visible: controller.emptyText !== ""
                text: controller.emptyText
                color: Theme.textSecondary
                font.pixelSize: 26
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            GridView {
                id: grid
                objectName: "grid"
                anchors.fill: parent
                visible: !controller.loading && controller.emptyText === ""
                clip: true
                model: controller.cards
                // Cards at most 300 wide with 18 between them, width to height 1.05.
                readonly property int gap: 18
                readonly property int columns: Math.max(1, Math.ceil(width / (300 + gap)))
                cellWidth: Math.floor(width / columns)
                cellHeight: Math.floor((cellWidth - gap) / 1.05) + gap

                // A focus scope, so that the view's current card takes the focus with it.
                delegate: FocusScope {
                    id: cell
                    required property int index
                    required property string title
                    required property string subtitle
                    required property string picture
                    required property string fallback
                    required property bool played
                    required property real progress
                    required property bool local
                    width: grid.cellWidth
                    height: grid.cellHeight

                    Tile {
                        objectName: "card" + cell.index
                        focus: true
                        anchors { fill: parent; margins: grid.gap / 2 }
                        onTapped: controller.tap(cell.index)

                        Picture {
                            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: texts.top; bottomMargin: 6 }
                            source: cell.picture
                            fallback: cell.fallback
                            fit: Image.PreserveAspectCrop
                            fs: cell.local ? 64 : 48
                            clip: true
                        }
                        Text {
                            anchors { right: parent.right; top: parent.top; margins: 8 }
                            visible: cell.played
                            text: "✔"
                            color: Theme.accent
                            font.pixelSize: 26
                        }
                        Rectangle {
                            anchors { left: parent.left; bottom: texts.top; bottomMargin: 6 }
                            visible: cell.progress > 0
                            width: parent.width * cell.progress
                            height: 5
                            color: Theme.accent
                        }
                        Column {
                            id: texts
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                            Text {
                                width: parent.width
                                text: cell.title
                                color: Theme.text
                                font.pixelSize: 18
                                font.weight: 600
                                elide: Text.ElideRight
                                wrapMode: cell.local ? Text.Wrap : Text.NoWrap
                                maximumLineCount: cell.local ? 2 : 1
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: cell.subtitle
                                color: Theme.textSecondary
                                font.pixelSize: 15
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }
                }
            }
        }
    }
}
