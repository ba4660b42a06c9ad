import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// A switch row of a settings card: title, a description of what the choice means, and the switch
// (accent colour when on). The switch is named `switchName`, its description `switchName.description`.
RowLayout {
    id: row

    required property string switchName
    property string title
    property bool checked: false
    property string description

    signal toggled(bool enabled)

    spacing: 16
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true

        Label {
            text: row.title
            font: AppTheme.label
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: row.switchName + ".description"
            visible: row.description !== ""
            text: row.description
            font: AppTheme.body
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Clickable {
        readonly property bool checked: row.checked

        objectName: row.switchName
        accessibleName: row.title
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: row.checked
        implicitWidth: 46
        implicitHeight: 26
        focusRadius: 13
        onClicked: row.toggled(!row.checked)

        Rectangle {
            anchors.fill: parent
            radius: 13
            color: row.checked ? AppTheme.primary : AppTheme.divider
            border.width: row.checked ? 0 : 1
            border.color: AppTheme.muted

            Rectangle {
                width: 20
                height: 20
                radius: 10
                x: row.checked ? parent.width - width - 3 : 3
                anchors.verticalCenter: parent.verticalCenter
                color: row.checked ? AppTheme.onDark : AppTheme.textSecondary
            }
        }
    }
}
