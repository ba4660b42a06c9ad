import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// The Telegram account of the session and what its link restores.
Card {
    id: card

    required property ProfilePageViewModel model

    objectName: "telegramCard"

    RowLayout {
        spacing: 14
        Layout.fillWidth: true

        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: Qt.rgba(AppTheme.secondary.r, AppTheme.secondary.g, AppTheme.secondary.b, 0.16)

            Icon {
                anchors.centerIn: parent
                name: "telegram"
                size: 22
                color: AppTheme.secondary
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: "telegramCard.title"
                text: card.model.telegramTitle
                font: AppTheme.label
                color: AppTheme.onDark
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "telegramCard.subtitle"
                text: card.model.telegramSubtitle
                font: AppTheme.small
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        TextButton {
            objectName: "telegramCard.change"
            label: "Сменить"
            onClicked: card.model.telegramLogin()
        }
    }
}
