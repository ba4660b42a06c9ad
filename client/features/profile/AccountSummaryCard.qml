import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// "Ваш доступ": the status of the session's key, its code, plan and validity, and renewal.
Card {
    id: card

    required property AccountSummaryViewModel model

    objectName: "accountSummary"

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        Label {
            text: "Ваш доступ"
            font: AppTheme.subtitle
            color: AppTheme.onDark
            Layout.fillWidth: true
        }
        StatusPill {
            objectName: "accountSummary.status"
            text: card.model.statusText
            toneIndex: card.model.statusTone
        }
    }
    RowLayout {
        visible: card.model.code !== ""
        spacing: 8
        Layout.fillWidth: true

        Label {
            text: "Ключ"
            font: AppTheme.body
            color: AppTheme.textSecondary
            Layout.preferredWidth: 110
        }
        TextEdit {
            objectName: "accountSummary.code"
            text: card.model.code
            readOnly: true
            selectByMouse: true
            font: AppTheme.mono
            color: AppTheme.onDark
            selectionColor: AppTheme.primary
            Layout.fillWidth: true
        }
        IconButton {
            objectName: "accountSummary.copy"
            iconName: "copy"
            tip: "Скопировать"
            onClicked: card.model.copyCode()
        }
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        Label {
            text: "Тариф"
            font: AppTheme.body
            color: AppTheme.textSecondary
            Layout.preferredWidth: 110
        }
        Label {
            objectName: "accountSummary.plan"
            text: card.model.plan
            font: AppTheme.label
            color: AppTheme.onDark
            Layout.fillWidth: true
        }
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        Label {
            objectName: "accountSummary.validityLabel"
            text: card.model.validityLabel
            font: AppTheme.body
            color: AppTheme.textSecondary
            Layout.preferredWidth: 110
        }
        Label {
            objectName: "accountSummary.validUntil"
            text: card.model.validUntil
            font: AppTheme.label
            color: AppTheme.onDark
            Layout.fillWidth: true
        }
    }
    SecondaryButton {
        objectName: "accountSummary.renew"
        label: "Продлить в Telegram"
        iconName: "telegram"
        iconColor: AppTheme.secondary
        fullWidth: true
        Layout.topMargin: 4
        onClicked: card.model.renew()
    }
}
