import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// A Telegram account without a key on this device.
Card {
    id: card

    required property ProfilePageViewModel model

    objectName: "noKeyCard"
    spacing: 10

    Label {
        objectName: "noKeyCard.title"
        text: "Ключ на этом устройстве не привязан"
        font: AppTheme.subtitle
        color: AppTheme.onDark
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        text: "Купите доступ в Telegram-боте — он подтянется автоматически.\nИли введите код вручную, если у вас уже есть ключ."
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    PrimaryButton {
        objectName: "noKeyCard.enterKey"
        label: "Ввести ключ"
        iconName: "key"
        onClicked: card.model.enterKey()
    }
}
