import QtQuick
import Vesko.Shell

// A picture from an asset, a file or a network address; any failure shows the fallback glyph.
Item {
    id: picture

    property string source
    property string fallback: "📺"
    property int fit: Image.PreserveAspectFit
    property real fs: 40
    readonly property bool showsFallback: !image.visible

    Image {
        id: image
        objectName: "image"
        anchors.fill: parent
        source: Common.pictureUrl(picture.source)
        fillMode: picture.fit
        asynchronous: true
        cache: true
        // Network pictures are decoded small: a wall of channel logos must not cost much memory.
        sourceSize.width: Common.isNetworkPicture(picture.source) ? 400 : 0
        visible: status === Image.Ready
    }

    Text {
        objectName: "fallback"
        anchors.centerIn: parent
        visible: !image.visible
        text: picture.fallback
        font.pixelSize: picture.fs
        color: Theme.text
    }
}
