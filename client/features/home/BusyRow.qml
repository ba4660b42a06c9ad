import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// Work in progress in place of the main button: a spinner and what is happening.
Rectangle {
    id: busy

    property string text

    objectName: "busyRow"
    implicitHeight: 48
    radius: 12
    color: Qt.rgba(AppTheme.onDark.r, AppTheme.onDark.g, AppTheme.onDark.b, 0.05)
    border.width: 1
    border.color: AppTheme.divider
    Layout.fillWidth: true

    Row {
        anchors.centerIn: parent
        spacing: 10

        Spinner {
            color: AppTheme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "busyRow.text"
            text: busy.text
            font: AppTheme.label
            color: AppTheme.onDark
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
