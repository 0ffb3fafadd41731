pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell

// A list of media servers to choose from; closes with the chosen index.
DialogFrame {
    id: dialog

    property list<string> servers

    Column {
        spacing: 12
        Repeater {
            model: dialog.servers
            BigButton {
                required property string modelData
                required property int index
                objectName: "server" + index
                label: modelData
                textSize: 22
                autofocus: index === 0
                onTapped: dialog.done(index)
            }
        }
    }

    actions: [
        BigButton {
            label: "Закрыть"
            textSize: 24
            onTapped: dialog.done(undefined)
        }
    ]
}
