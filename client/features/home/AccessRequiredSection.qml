import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// How to get access without a key: enter one, or sign in through Telegram. A Telegram session
// only waits for its key, so it is offered just the key.
Card {
    id: section

    property bool telegramSession: false

    signal enterKey()
    signal telegramLogin()

    objectName: "accessRequired"
    spacing: 14

    Label {
        objectName: "accessRequired.text"
        text: section.telegramSession ? "Купите доступ в боте — ключ подтянется автоматически" : "Требуется доступ"
        font: section.telegramSession ? AppTheme.body : AppTheme.subtitle
        color: AppTheme.onDark
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        PrimaryButton {
            objectName: "accessRequired.enterKey"
            label: "Ввести ключ"
            iconName: "key"
            fullWidth: true
            onClicked: section.enterKey()
        }
        SecondaryButton {
            objectName: "accessRequired.telegramLogin"
            visible: !section.telegramSession
            label: "Войти через Telegram"
            iconName: "telegram"
            iconColor: AppTheme.secondary
            fullWidth: true
            onClicked: section.telegramLogin()
        }
    }
}
