import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// One linked key in large type with its status, copying its code, and the bot.
BottomSheet {
    id: sheet

    required property LinkedKeysViewModel model

    objectName: "keyDetailsSheet"
    maxHeightRatio: 0.6
    onDismissed: sheet.model.closeDetails()

    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        Label {
            objectName: "keyDetails.title"
            text: sheet.model.detailsTitle
            font.family: AppTheme.mono.family
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: AppTheme.onDark
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        StatusPill {
            objectName: "keyDetails.pill"
            text: sheet.model.detailsPillText
            toneIndex: sheet.model.detailsPillTone
        }
    }
    SecondaryButton {
        objectName: "keyDetails.copy"
        visible: sheet.model.detailsHasCode
        label: "Скопировать код"
        iconName: "copy"
        fullWidth: true
        onClicked: sheet.model.copyDetailsCode()
    }
    PrimaryButton {
        objectName: "keyDetails.openBot"
        label: "Открыть в Telegram-боте"
        iconName: "telegram"
        fullWidth: true
        onClicked: sheet.model.openBotKeys()
    }
}
