import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Vpn

// The settings page at "/settings": leak protection and the connection mode.
PageColumn {
    id: page

    required property SettingsViewModel model

    objectName: "settingsView"
    spacing: 14

    Label {
        objectName: "settings.title"
        text: "Настройки"
        font: AppTheme.title
        color: AppTheme.onDark
        Layout.bottomMargin: 4
    }

    SettingsCard {
        objectName: "settings.killSwitchSection"
        title: "Защита от утечек"

        KillSwitchToggle {
            checked: page.model.killSwitch
            description: page.model.killSwitchDescription
            onToggled: enabled => page.model.setKillSwitch(enabled)
        }
    }

    SettingsCard {
        objectName: "settings.transportSection"
        title: "Режим подключения"
        subtitle: "Выберите, как QOR будет соединяться с серверами. Применится при следующем подключении."

        RadioRow {
            objectName: "settings.transport.reality"
            selected: page.model.transport === SettingsViewModel.Reality
            title: "Маскировка под HTTPS (для России)"
            description: "QOR выглядит как обычный сайт — обходит блокировки операторов. У многих российских мобильных операторов такой трафик бесплатен."
            onClicked: page.model.chooseTransport(SettingsViewModel.Reality)
        }
        RadioRow {
            objectName: "settings.transport.direct"
            selected: page.model.transport === SettingsViewModel.Direct
            title: "Прямой режим (быстрее)"
            description: "Соединяемся напрямую с зарубежным сервером, без маскировки. Выбирайте, если вы вне России и блокировок нет."
            onClicked: page.model.chooseTransport(SettingsViewModel.Direct)
        }
    }
}
