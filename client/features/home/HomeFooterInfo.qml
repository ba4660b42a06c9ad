import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// What comes next for a user without a key.
Card {
    id: footer

    property bool telegramSession: false

    objectName: "homeFooter"

    RowLayout {
        spacing: 16
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            Label {
                objectName: "homeFooter.title"
                text: footer.telegramSession ? "Ждём ключ" : "Что дальше?"
                font: AppTheme.label
                color: AppTheme.onDark
                Layout.fillWidth: true
            }
            Label {
                objectName: "homeFooter.text"
                text: footer.telegramSession ? "Если оплатите доступ в боте, ключ привяжется автоматически"
                                             : "Получите доступ с помощью ключа или входа через Telegram"
                font: AppTheme.body
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "homeFooter.more"
            text: "Подробнее о доступе"
            font: AppTheme.label
            color: AppTheme.secondary
        }
    }
}
