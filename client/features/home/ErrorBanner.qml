import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// What went wrong with the last connection attempt.
Rectangle {
    id: banner

    property string message

    objectName: "errorBanner"
    radius: 12
    color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.45)
    implicitHeight: row.implicitHeight + 28
    Layout.fillWidth: true

    RowLayout {
        id: row
        x: 16
        y: 14
        width: banner.width - 32
        spacing: 12

        Icon {
            name: "error"
            size: 20
            color: AppTheme.error
            Layout.preferredHeight: 20
        }
        Label {
            objectName: "errorBanner.text"
            text: banner.message
            font: AppTheme.body
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
