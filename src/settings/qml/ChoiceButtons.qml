pragma ComponentBehavior: Bound
import QtQuick
import Vesko.Shell
import Vesko.Settings

// One button per option of a setting; the stored value's button is selected. The count stays,
// so a choice redraws its buttons in place and the focus stays where it is.
Repeater {
    id: choice

    required property SettingsController controller
    required property string key
    readonly property var options: choice.controller.choices[choice.key] ?? []

    model: choice.options.length
    BigButton {
        required property int index
        objectName: "choice_" + choice.key + "_" + index
        label: choice.options[index]?.label ?? ""
        selected: choice.options[index]?.selected ?? false
        textSize: 22
        onTapped: choice.controller.select(choice.key, index)
    }
}
