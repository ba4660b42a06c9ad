import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Home

// The home page with an inactive or expired key: renew, enter another key, or switch accounts.
ColumnLayout {
    id: layout

    required property HomeViewModel model

    spacing: 16
    Layout.fillWidth: true

    InactiveAccessSection {
        onRenew: layout.model.openTelegramBot()
        onEnterKey: layout.model.enterKey()
    }
    InfoCard {}
    ExpiredPanel {
        visible: layout.model.layout === HomeViewModel.Expired
        expiry: layout.model.expiryText
    }
    TextButton {
        objectName: "inactive.switchAccount"
        label: "Сменить аккаунт"
        Layout.fillWidth: true
        onClicked: layout.model.switchAccount()
    }
    SecondaryButton {
        objectName: "inactive.openBot"
        label: "Открыть Telegram-бота"
        iconName: "telegram"
        iconColor: AppTheme.secondary
        fullWidth: true
        onClicked: layout.model.openTelegramBot()
    }
    HomeTagline {}
}
