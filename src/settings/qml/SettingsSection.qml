pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// A section of the settings page: its title in the accent colour, then its rows.
Column {
    id: section

    property string title
    default property alias rows: body.data

    spacing: 14

    Text {
        width: section.width
        text: I18n.tr(section.title)
        color: Theme.accent
        font.pixelSize: 30
        font.weight: 700
        wrapMode: Text.Wrap
    }
    Column {
        id: body
        width: section.width
        spacing: 14
    }
}
