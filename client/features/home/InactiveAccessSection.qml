import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// How to get active access back: renew through the bot, or enter another key.
ColumnLayout {
    id: section

    signal renew()
    signal enterKey()

    objectName: "inactiveAccess"
    spacing: 12
    Layout.fillWidth: true

    Label {
        text: "Чтобы получить активный доступ:"
        font: AppTheme.label
        color: AppTheme.onDark
        Layout.fillWidth: true
    }
    PrimaryButton {
        objectName: "inactiveAccess.renew"
        label: "Продлить доступ"
        iconName: "telegram"
        fullWidth: true
        onClicked: section.renew()
    }
    SecondaryButton {
        objectName: "inactiveAccess.haveKey"
        label: "У меня есть ключ"
        iconName: "key"
        fullWidth: true
        onClicked: section.enterKey()
    }
}
