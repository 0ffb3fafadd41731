import QtQuick
import Vesko.Shell

// The product logo over the video; never takes the pointer.
Item {
    id: overlay
    // From the top edge; "top" itself is the item's anchor line and cannot be redefined.
    property real topOffset: 16
    anchors.fill: parent
    enabled: false

    Image {
        x: 22
        y: overlay.topOffset
        height: 54
        fillMode: Image.PreserveAspectFit
        source: Common.pictureUrl("asset:vesko_logo.png")
        opacity: 0.85
    }
}
