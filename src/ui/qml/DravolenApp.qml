import QtQuick
import Vesko

// The root of the screen tree: the dark theme, the interface laid out on the design width and
// stretched to the window, the navigator with the home page, and the rebuild on reload.
Item {
    id: app
    anchors.fill: parent
    focus: true

    readonly property size canvasSize: Shell.canvas(width, height)

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: canvas
        width: app.canvasSize.width
        height: app.canvasSize.height
        scale: app.canvasSize.width > 0 && app.width > 0 ? app.width / app.canvasSize.width : 1
        transformOrigin: Item.TopLeft
        focus: true

        Loader {
            id: tree
            objectName: "tree"
            anchors.fill: parent
            focus: true
            sourceComponent: Navigator {
                id: nav
                objectName: "navigator"
                focus: true
                Component.onCompleted: nav.push(homeComponent)
                // Arrows nobody else wanted move the focus by geometry.
                Keys.onPressed: (event) => {
                    if (nav.moveFocus(event.key))
                        event.accepted = true;
                }
            }
        }

        Toast {}
    }

    Component {
        id: homeComponent
        Home {}
    }

    Connections {
        target: Shell
        function onGenerationChanged() {
            tree.active = false;
            tree.active = true;
        }
    }
}
