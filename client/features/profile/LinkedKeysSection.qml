pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// "Мои ключи": every key linked to the account, and the way to the bot's full list.
Card {
    id: section

    required property LinkedKeysViewModel model

    objectName: "linkedKeys"
    Component.onCompleted: section.model.shown()

    CardHeader {
        title: "Мои ключи"
        refreshName: "linkedKeys.refresh"
        onRefresh: section.model.refresh()
    }
    Spinner {
        objectName: "linkedKeys.loading"
        visible: section.model.state === LinkedKeysViewModel.Loading
        size: 16
        color: AppTheme.textSecondary
    }
    RowLayout {
        visible: section.model.state === LinkedKeysViewModel.Error
        spacing: 8
        Layout.fillWidth: true

        Label {
            objectName: "linkedKeys.error"
            text: section.model.errorText
            font: AppTheme.body
            color: AppTheme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextButton {
            objectName: "linkedKeys.retry"
            label: "Повторить"
            onClicked: section.model.refresh()
        }
    }
    Label {
        objectName: "linkedKeys.empty"
        visible: section.model.state === LinkedKeysViewModel.Loaded && section.model.tiles.length === 0
        text: "У вас пока нет привязанных ключей. Откройте Telegram-бот, чтобы купить ключ или добавить существующий."
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Repeater {
        model: section.model.tiles

        delegate: ColumnLayout {
            id: entry

            required property var modelData
            required property int index

            spacing: 4
            Layout.fillWidth: true

            Divider {
                visible: entry.index > 0
            }
            LinkedKeyTile {
                objectName: "linkedKeys.tile" + entry.index
                key: entry.modelData
                onClicked: section.model.openDetails(entry.modelData.id)
                onCopy: section.model.copyCode(entry.modelData.id)
            }
        }
    }
    TextButton {
        objectName: "linkedKeys.openBot"
        label: "Открыть полный список в боте"
        onClicked: section.model.openBotKeys()
    }
}
