import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// When the key ran out (Moscow time), and what that means.
Card {
    id: panel

    property string expiry

    objectName: "expiredPanel"
    color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.08)
    border.color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.35)
    spacing: 6

    Label {
        text: "Ваш доступ истёк"
        font: AppTheme.subtitle
        color: AppTheme.onDark
        Layout.fillWidth: true
    }
    Label {
        objectName: "expiredPanel.time"
        visible: panel.expiry !== ""
        text: panel.expiry
        font: AppTheme.label
        color: AppTheme.error
        Layout.fillWidth: true
    }
    Label {
        text: "После истечения срока VPN не работает до продления подписки"
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
