import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// For a session signed in with a code: without Telegram, a reinstall needs the code again.
Card {
    id: card

    required property ProfilePageViewModel model

    objectName: "nonTgWarning"
    border.color: Qt.rgba(AppTheme.warning.r, AppTheme.warning.g, AppTheme.warning.b, 0.45)
    spacing: 10

    RowLayout {
        spacing: 10
        Layout.fillWidth: true

        Icon {
            name: "info"
            size: 22
            color: AppTheme.warning
        }
        Label {
            objectName: "nonTgWarning.title"
            text: "Сессия не привязана к Telegram"
            font: AppTheme.subtitle
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    Label {
        text: "Если переустановишь приложение, для восстановления доступа придётся ввести код ключа вручную. Войди через Telegram — ключи будут восстанавливаться автоматически."
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    PrimaryButton {
        objectName: "nonTgWarning.login"
        label: "Войти через Telegram"
        iconName: "telegram"
        onClicked: card.model.telegramLogin()
    }
}
