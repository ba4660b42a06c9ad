import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Access

// The Telegram login by phase: preparing, waiting for the confirmation (QR code, short code, the
// way to open Telegram here), getting the session, activating, done, or why it failed.
ColumnLayout {
    id: tab

    required property TgLoginViewModel model

    readonly property int view: model.view
    readonly property bool waiting: view === TgLoginViewModel.Awaiting

    spacing: 14
    Layout.fillWidth: true

    RowLayout {
        visible: tab.view !== TgLoginViewModel.Failure
        spacing: 10
        Layout.fillWidth: true
        Layout.topMargin: 4

        Spinner {
            visible: tab.view !== TgLoginViewModel.Enrolled
            color: AppTheme.secondary
        }
        Icon {
            visible: tab.view === TgLoginViewModel.Enrolled
            name: "check-circle"
            size: 22
            color: AppTheme.success
        }
        Label {
            objectName: "tgLogin.status"
            text: tab.model.statusText
            font: tab.view === TgLoginViewModel.Enrolled ? AppTheme.subtitle : AppTheme.body
            color: tab.view === TgLoginViewModel.Enrolled ? AppTheme.onDark : AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    // The code a phone's camera reads: dark modules on a white square.
    Rectangle {
        visible: tab.waiting
        implicitWidth: 232
        implicitHeight: 232
        radius: 12
        color: "white"
        Layout.alignment: Qt.AlignHCenter

        QrCode {
            objectName: "tgLogin.qr"
            anchors.fill: parent
            anchors.margins: 8
            payload: tab.model.qrPayload
        }
    }
    Label {
        visible: tab.waiting
        text: "Или введите код в боте командой /login:"
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    RowLayout {
        visible: tab.waiting
        spacing: 6
        Layout.alignment: Qt.AlignHCenter

        Label {
            objectName: "tgLogin.code"
            text: tab.model.shortCode
            font.family: AppTheme.mono.family
            font.pixelSize: 26
            font.weight: Font.DemiBold
            font.letterSpacing: 2
            color: AppTheme.onDark
        }
        IconButton {
            objectName: "tgLogin.copyCode"
            iconName: "copy"
            tip: "Скопировать код"
            onClicked: tab.model.copyCode()
        }
    }
    SecondaryButton {
        objectName: "tgLogin.openTelegram"
        visible: tab.waiting
        label: "Открыть Telegram на этом устройстве"
        iconName: "telegram"
        iconColor: AppTheme.secondary
        fullWidth: true
        onClicked: tab.model.openTelegram()
    }
    TextButton {
        objectName: "tgLogin.cancel"
        visible: tab.waiting
        label: "Отмена"
        Layout.alignment: Qt.AlignHCenter
        onClicked: tab.model.cancel()
    }
    Label {
        objectName: "tgLogin.lateNote"
        visible: tab.waiting && tab.model.lateNote
        text: "Бот должен был ответить ✅ Готово. Если ответил — отмените и откройте sheet заново."
        font: AppTheme.small
        color: AppTheme.warning
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Label {
        objectName: "tgLogin.failureTitle"
        visible: tab.view === TgLoginViewModel.Failure
        text: tab.model.failureTitle
        font: AppTheme.subtitle
        color: AppTheme.onDark
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "tgLogin.failureBody"
        visible: tab.view === TgLoginViewModel.Failure
        text: tab.model.failureBody
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    PrimaryButton {
        objectName: "tgLogin.retry"
        visible: tab.view === TgLoginViewModel.Failure && tab.model.retryable
        label: "Попробовать ещё раз"
        fullWidth: true
        onClicked: tab.model.retry()
    }
}
