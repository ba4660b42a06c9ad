import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Home

// The home page with an active key: the error of the last attempt, the key, the main control
// for the connection state, and the ways to the profile and to another key.
ColumnLayout {
    id: layout

    required property HomeViewModel model

    spacing: 16
    Layout.fillWidth: true

    ErrorBanner {
        visible: layout.model.errorBanner !== ""
        message: layout.model.errorBanner
    }
    CurrentKeyCard {
        visible: layout.model.keyCardVisible
        code: layout.model.keyCode
        expiry: layout.model.keyExpiry
        onClicked: layout.model.copyKey()
    }
    PrimaryButton {
        objectName: "active.connect"
        visible: layout.model.mainControl === HomeViewModel.Connect
        label: "Подключить"
        iconName: "power"
        fullWidth: true
        buttonHeight: 52
        onClicked: layout.model.connectVpn()
    }
    BusyRow {
        visible: layout.model.mainControl === HomeViewModel.Busy
        text: layout.model.busyText
    }
    DisconnectButton {
        objectName: "active.disconnect"
        visible: layout.model.mainControl === HomeViewModel.Disconnect
        onClicked: layout.model.disconnectVpn()
    }
    PrimaryButton {
        objectName: "active.retry"
        visible: layout.model.mainControl === HomeViewModel.Retry
        label: "Повторить"
        iconName: "refresh"
        fullWidth: true
        buttonHeight: 52
        onClicked: layout.model.connectVpn()
    }
    Label {
        objectName: "active.instructions"
        visible: layout.model.mainControl === HomeViewModel.Instructions
        text: "См. инструкцию ниже"
        font: AppTheme.label
        color: AppTheme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    SecondaryButton {
        objectName: "active.openProfile"
        visible: layout.model.hasSession
        label: "Открыть профиль"
        iconName: "person"
        fullWidth: true
        onClicked: layout.model.openProfile()
    }
    SecondaryButton {
        objectName: "active.switchKey"
        label: "Сменить ключ"
        iconName: "key"
        fullWidth: true
        onClicked: layout.model.switchKey()
    }
    HomeTagline {}
}
