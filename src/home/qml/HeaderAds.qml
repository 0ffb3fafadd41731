pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Home

// The announcement bar: one of the vendor's header announcements at a time; the next one
// cross-fades in. Opens the link dialog when the shown one has an address.
Tile {
    id: bar
    objectName: "headerAds"

    readonly property int count: ads.count
    readonly property HeaderAdsModel model: ads

    color: "#2A1A12"
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    focusScale: 1.02
    implicitHeight: front.height + topPadding + bottomPadding

    onTapped: ads.activate()

    HeaderAdsModel {
        id: ads
        objectName: "headerAdsModel"
        state: AppState
        dialogs: Dialogs
        focused: bar.activeFocus
        shown: bar.visible
        onItemChanged: bar.crossFade()
    }

    function crossFade() {
        if (front.text === ads.text && front.linkText === ads.linkText && front.url === ads.url)
            return;
        back.text = front.text;
        back.linkText = front.linkText;
        back.url = front.url;
        front.text = ads.text;
        front.linkText = ads.linkText;
        front.url = ads.url;
        fade.restart();
    }

    component AdLine: Item {
        id: line
        property string text
        property string linkText
        property string url

        width: parent ? parent.width : 0
        height: label.implicitHeight

        Text {
            id: label
            objectName: "adText"
            width: Math.min(implicitWidth, line.width - (link.visible ? link.implicitWidth + 10 : 0))
            // The announcement is the vendor's text and is shown as it is.
            text: "📢 " + line.text
            color: Theme.text
            font.pixelSize: 20
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: link
            objectName: "adLink"
            visible: line.url.length > 0
            x: label.width + 10
            text: (line.linkText.length > 0 ? line.linkText : I18n.tr("Подробнее")) + " ›"
            color: Theme.accent
            font.pixelSize: 20
            font.weight: 700
        }
    }

    // The one fading out, and the one shown; set only here, so the old one is still at hand when
    // the next one arrives.
    AdLine {
        id: back
        objectName: "adLineBack"
        opacity: 0
    }
    AdLine {
        id: front
        objectName: "adLine"
    }

    Component.onCompleted: {
        front.text = ads.text;
        front.linkText = ads.linkText;
        front.url = ads.url;
    }

    ParallelAnimation {
        id: fade
        NumberAnimation { target: front; property: "opacity"; from: 0; to: 1; duration: 400 }
        NumberAnimation { target: back; property: "opacity"; from: 1; to: 0; duration: 400 }
    }
}
