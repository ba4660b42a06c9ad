import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// Why the profile could not be fetched, and the way to try again.
Card {
    id: view

    required property ProfilePageViewModel model

    objectName: "profileError"
    spacing: 10

    Label {
        objectName: "profileError.title"
        text: view.model.errorTitle
        font: AppTheme.subtitle
        color: AppTheme.onDark
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "profileError.text"
        text: view.model.errorText
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    PrimaryButton {
        objectName: "profileError.retry"
        label: "Повторить"
        iconName: "refresh"
        Layout.topMargin: 6
        onClicked: view.model.retry()
    }
}
