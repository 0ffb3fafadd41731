pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// A text button drawn as a tile; the label is translated.
Tile {
    id: button

    property string label
    property real textSize: 24
    // More than one where a long translation may wrap (give the button a width then).
    property int lines: 1

    color: selected ? Theme.tileSelected : Theme.tile
    focusScale: 1.04
    leftPadding: 0.8 * textSize
    rightPadding: 0.8 * textSize
    topPadding: 0.45 * textSize
    bottomPadding: 0.45 * textSize
    implicitWidth: Math.ceil(text.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.ceil(text.implicitHeight) + topPadding + bottomPadding

    Text {
        id: text
        anchors.fill: parent
        text: I18n.tr(button.label)
        color: Theme.text
        font.pixelSize: button.textSize
        font.weight: 600
        elide: Text.ElideRight
        wrapMode: button.lines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: button.lines
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
    }
}
