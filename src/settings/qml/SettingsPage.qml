pragma ComponentBehavior: Bound
import QtQuick
import Vesko.State
import Vesko.Shell
import Vesko.Settings

// The settings section of the home screen: one scrolling list of sections and rows. Every change
// is written at once; the controller starts whatever must react.
Route {
    id: settingsPage
    objectName: "settingsPage"
    page: true

    SettingsController {
        id: ctl
        objectName: "settingsController"
        state: AppState
        shell: Shell
        dialogs: Dialogs
    }

    // The focused control is scrolled into view, with a margin.
    function reveal(item: Item) {
        let inside = item;
        while (inside && inside !== list)
            inside = inside.parent;
        if (!inside)
            return;
        const y = item.mapToItem(list, 0, 0).y + list.y;
        const margin = 40;
        if (y - margin < flick.contentY)
            flick.contentY = Math.max(0, y - margin);
        else if (y + item.height + margin > flick.contentY + flick.height) {
            const end = Math.max(0, flick.contentHeight - flick.height);
            const wanted = y + item.height + margin - flick.height;
            // Near the end the rest (the footer) comes along.
            flick.contentY = end - wanted < 80 ? end : wanted;
        }
    }

    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && ctl.moveWithin(list, event.key))
            event.accepted = true;
    }

    // Connecting or disconnecting swaps the server rows; the focus goes to the row now shown.
    readonly property bool connected: ctl.connected
    onConnectedChanged: {
        const focused = settingsPage.Window.activeFocusItem;
        if (settingsPage.visible && (!focused || !focused.visible || !focused.activeFocusOnTab))
            (settingsPage.connected ? disconnectButton : searchButton).forceActiveFocus();
    }

    Connections {
        target: settingsPage.Window.window
        function onActiveFocusItemChanged() {
            settingsPage.reveal(settingsPage.Window.activeFocusItem);
        }
    }

    Flickable {
        id: flick
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 26 + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: list
            x: 40
            y: 26
            width: flick.width - 80
            spacing: 26

            SettingsSection {
                width: list.width
                title: "Vesko TV"
                SettingsRow {
                    width: list.width
                    label: "Версия"
                    Text {
                        height: 46
                        verticalAlignment: Text.AlignVCenter
                        text: ctl.version
                        color: Theme.text
                        font.pixelSize: 24
                    }
                    BigButton {
                        objectName: "checkUpdate"
                        label: "🔄 Проверить обновление"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.CheckUpdate)
                    }
                }
            }

            SettingsSection {
                width: list.width
                title: "Внешний вид"
                SettingsRow {
                    width: list.width
                    label: "Язык"
                    ChoiceButtons { controller: ctl; key: "lang" }
                }
                SettingsRow {
                    width: list.width
                    label: "Размер надписей"
                    ChoiceButtons { controller: ctl; key: "size" }
                }
            }

            SettingsSection {
                width: list.width
                title: "Телевизор"
                SettingsRow {
                    width: list.width
                    label: "Списки каналов"
                    BigButton {
                        objectName: "updateLists"
                        label: ctl.listsLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.UpdateLists)
                    }
                    Text {
                        visible: ctl.status.length > 0
                        width: parent.width
                        text: ctl.status
                        color: Theme.textSecondary
                        font.pixelSize: 20
                        wrapMode: Text.Wrap
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Обновлять сами"
                    ChoiceButtons { controller: ctl; key: "auto_update_h" }
                }
                SettingsRow {
                    width: list.width
                    label: "При включении"
                    ChoiceButtons { controller: ctl; key: "resume_tv" }
                }
                SettingsRow {
                    width: list.width
                    label: "Тестовый плейлист (GitHub)"
                    ChoiceButtons { controller: ctl; key: "test_on" }
                    BigButton {
                        objectName: "testTerms"
                        label: "📄 Условия использования"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.ShowTerms)
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Свои плейлисты"
                    Repeater {
                        model: ctl.sourceLabels
                        BigButton {
                            required property string modelData
                            required property int index
                            objectName: "source" + index
                            label: "✖ " + modelData
                            textSize: 20
                            onTapped: ctl.activate(SettingsController.RemoveSource, index)
                        }
                    }
                    BigButton {
                        objectName: "addSource"
                        label: "➕ Добавить адрес"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.AddSource)
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Телепрограмма"
                    BigButton {
                        objectName: "reloadEpg"
                        label: ctl.epgLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.ReloadEpg)
                    }
                }
            }

            SettingsSection {
                width: list.width
                title: "Радио"
                SettingsRow {
                    width: list.width
                    label: "Списки радио"
                    Repeater {
                        model: ctl.radioLabels
                        BigButton {
                            required property string modelData
                            required property int index
                            objectName: "radioSource" + index
                            label: "✖ " + modelData
                            textSize: 20
                            onTapped: ctl.activate(SettingsController.RemoveRadioSource, index)
                        }
                    }
                    BigButton {
                        objectName: "addRadioSource"
                        label: "➕ Добавить адрес"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.AddRadioSource)
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Светомузыка по звуку"
                    ChoiceButtons { controller: ctl; key: "mu_af" }
                    Text {
                        height: 46
                        verticalAlignment: Text.AlignVCenter
                        text: I18n.tr("Если пропадает звук — выключится сама")
                        color: Theme.textSecondary
                        font.pixelSize: 18
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Станции"
                    BigButton {
                        objectName: "reloadRadio"
                        label: ctl.stationsLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.ReloadRadio)
                    }
                    Text {
                        // A long note (no stations yet, in a long language) wraps within the row.
                        width: Math.min(implicitWidth, parent.width)
                        height: Math.max(46, implicitHeight)
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        text: ctl.stationsNote
                        color: Theme.textSecondary
                        font.pixelSize: 20
                    }
                }
            }

            SettingsSection {
                width: list.width
                title: "Медиасервер (фильмы из дома)"
                SettingsRow {
                    width: list.width
                    visible: !ctl.connected
                    label: "Сервер Jellyfin"
                    BigButton {
                        id: searchButton
                        objectName: "searchServer"
                        label: ctl.searchLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.Search)
                    }
                    BigButton {
                        objectName: "enterAddress"
                        label: "✏ Ввести адрес"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.EnterAddress)
                    }
                    Text {
                        objectName: "serverMessage"
                        visible: ctl.serverMessage.length > 0
                        width: parent.width
                        text: I18n.tr(ctl.serverMessage)
                        color: Theme.textSecondary
                        font.pixelSize: 20
                        wrapMode: Text.Wrap
                    }
                }
                SettingsRow {
                    width: list.width
                    visible: ctl.connected
                    label: "Подключено"
                    Text {
                        height: 46
                        verticalAlignment: Text.AlignVCenter
                        text: ctl.connectedText
                        color: Theme.text
                        font.pixelSize: 22
                    }
                    BigButton {
                        id: disconnectButton
                        objectName: "disconnect"
                        label: "Отключить"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.Disconnect)
                    }
                }
            }

            SettingsSection {
                width: list.width
                title: "Погода и новости"
                SettingsRow {
                    width: list.width
                    label: "Город"
                    BigButton {
                        objectName: "city"
                        label: ctl.cityLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.EditCity)
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Бегущая строка"
                    ChoiceButtons { controller: ctl; key: "news_on" }
                }
                SettingsRow {
                    width: list.width
                    label: "Каналы новостей"
                    BigButton {
                        objectName: "newsChannels"
                        label: ctl.newsLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.EditNewsChannels)
                    }
                }
            }

            SettingsSection {
                width: list.width
                title: "Воздушная тревога"
                SettingsRow {
                    width: list.width
                    label: "Сообщать"
                    ChoiceButtons { controller: ctl; key: "alarm_on" }
                }
                SettingsRow {
                    width: list.width
                    label: "Звук тревоги"
                    ChoiceButtons { controller: ctl; key: "alarm_sound" }
                    BigButton {
                        objectName: "beep"
                        label: "▶ Послушать"
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.Beep)
                    }
                }
                SettingsRow {
                    width: list.width
                    label: "Мои места"
                    BigButton {
                        objectName: "places"
                        label: ctl.placesLabel
                        textSize: 22
                        onTapped: ctl.activate(SettingsController.EditPlaces)
                    }
                }
            }

            Text {
                objectName: "footer"
                width: list.width
                text: I18n.tr(ctl.footer)
                color: Theme.textSecondary
                font.pixelSize: 20
            }
        }
    }
}
