pragma Singleton
import QtQuick

// Colours that carry meaning across every screen.
QtObject {
    readonly property color background: "#0E1216"
    readonly property color panel: "#181E25"
    readonly property color accent: "#FFC21A"
    readonly property color accentText: "#000000"
    readonly property color secondary: "#03DAC6"
    readonly property color error: "#CF6679"
    readonly property color text: "#F2F4F7"
    readonly property color textSecondary: "#9AA3AE"
    readonly property color tile: "#222A33"
    readonly property color tileSelected: "#3A3220"
}
