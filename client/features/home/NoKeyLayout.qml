import QtQuick
import QtQuick.Layouts
import QOR.Home

// The home page without a key: how to get access, and what comes next.
ColumnLayout {
    id: layout

    required property HomeViewModel model

    spacing: 16
    Layout.fillWidth: true

    AccessRequiredSection {
        telegramSession: layout.model.telegramSession
        onEnterKey: layout.model.enterKey()
        onTelegramLogin: layout.model.telegramLogin()
    }
    HomeFooterInfo {
        telegramSession: layout.model.telegramSession
    }
}
