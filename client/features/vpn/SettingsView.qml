import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Vpn

// The settings page at "/settings": leak protection, the connection mode, and what the app does
// when it starts.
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

        SwitchRow {
            switchName: "settings.killSwitch"
            title: "Не пропускать трафик мимо VPN"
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

    SettingsCard {
        objectName: "settings.startupSection"
        title: "Запуск"

        SwitchRow {
            switchName: "settings.connectAtStart"
            title: "Подключаться при запуске"
            description: "VPN включится сам, как только QOR запустится и проверит доступ."
            checked: page.model.connectAtStart
            onToggled: enabled => page.model.setConnectAtStart(enabled)
        }
        SwitchRow {
            switchName: "settings.launchAtLogin"
            title: "Запускать при входе в систему"
            description: "QOR будет запускаться без окна — только значок в трее."
            checked: page.model.launchAtLogin
            onToggled: enabled => page.model.setLaunchAtLogin(enabled)
        }
    }
}
