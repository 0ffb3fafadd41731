import QtQuick
import Vesko.Shell

// The root of the screen tree: the dark theme, the interface laid out on the design width and
// stretched to the window, the navigator with the first page, and the rebuild on reload.
Item {
    id: app
    anchors.fill: parent
    focus: true

    // The first page (the home screen); the composition root hands it over.
    required property Component firstPage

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
            // Each build of the tree makes a navigator of its own; it becomes the shell's and opens
            // the first page.
            onLoaded: {
                const nav = tree.item as Navigator;
                Shell.navigator = nav;
                nav.push(app.firstPage);
            }
            sourceComponent: Navigator {
                id: nav
                objectName: "navigator"
                focus: true
                // Arrows nobody else wanted move the focus by geometry.
                Keys.onPressed: (event) => {
                    if (nav.moveFocus(event.key))
                        event.accepted = true;
                }
            }
        }

        Toast {}
    }

    Connections {
        target: Shell
        function onGenerationChanged() {
            tree.active = false;
            tree.active = true;
        }
    }
}
