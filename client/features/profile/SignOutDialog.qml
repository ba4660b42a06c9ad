import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// "Выйти из сессии?": a modal question over the whole window.
FocusScope {
    id: dialog

    required property ProfilePageViewModel model

    objectName: "signOutDialog"
    focus: true
    Keys.onEscapePressed: dialog.model.cancelSignOut()
    Component.onCompleted: dialog.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)

        MouseArea {
            objectName: "signOutDialog.scrim"
            anchors.fill: parent
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Отмена"
            Accessible.onPressAction: dialog.model.cancelSignOut()
            onClicked: dialog.model.cancelSignOut()
        }
    }

    Rectangle {
        width: Math.min(420, dialog.width - 32)
        height: column.implicitHeight + 48
        anchors.centerIn: parent
        radius: 18
        color: AppTheme.surface
        border.width: 1
        border.color: AppTheme.divider

        // Presses on the dialog stay on it.
        MouseArea {
            anchors.fill: parent
        }

        ColumnLayout {
            id: column

            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12

            Label {
                objectName: "signOutDialog.title"
                text: "Выйти из сессии?"
                font: AppTheme.title
                color: AppTheme.onDark
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: "Будет удалён локальный токен и Telegram-привязка. Ключи сохранятся в боте — войти можно будет снова."
                font: AppTheme.body
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 10
                Layout.topMargin: 8
                Layout.alignment: Qt.AlignRight

                SecondaryButton {
                    objectName: "signOutDialog.cancel"
                    label: "Отмена"
                    buttonHeight: 42
                    onClicked: dialog.model.cancelSignOut()
                }
                PrimaryButton {
                    objectName: "signOutDialog.confirm"
                    label: "Выйти"
                    buttonHeight: 42
                    onClicked: dialog.model.confirmSignOut()
                }
            }
        }
    }
}
