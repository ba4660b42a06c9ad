import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// Shows the message area's current message at the bottom of the window.
Rectangle {
    id: bar

    required property MessageArea area

    objectName: "messageArea"
    visible: area.showing
    implicitHeight: Math.max(48, row.implicitHeight + 20)
    radius: 12
    color: Qt.lighter(AppTheme.surface, 1.35)
    border.width: 1
    border.color: AppTheme.divider

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        Spinner {
            visible: bar.area.spinner
            color: AppTheme.secondary
        }
        Label {
            objectName: "messageArea.text"
            text: bar.area.text
            font: AppTheme.body
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextButton {
            objectName: "messageArea.action"
            visible: bar.area.actionLabel !== ""
            label: bar.area.actionLabel
            onClicked: bar.area.triggerAction()
        }
        IconButton {
            objectName: "messageArea.close"
            visible: bar.area.persistent
            iconName: "close"
            tip: "Закрыть"
            onClicked: bar.area.dismiss()
        }
    }
}
