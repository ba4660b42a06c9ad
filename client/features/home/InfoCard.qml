import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// Why there is no VPN without active access, and where the payment link comes from.
Card {
    objectName: "infoCard"

    RowLayout {
        spacing: 14
        Layout.fillWidth: true

        Icon {
            name: "info"
            size: 22
            color: AppTheme.secondary
            Layout.preferredHeight: 22
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            Label {
                text: "Без активного доступа VPN не работает"
                font: AppTheme.label
                color: AppTheme.onDark
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: "Ссылка на оплату приходит в Telegram. Расскажем, как переоформить и активировать доступ."
                font: AppTheme.body
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
