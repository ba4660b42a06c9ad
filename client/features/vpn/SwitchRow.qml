import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// The leak-protection switch row: title, a description of what the current choice means, and the
// switch (accent colour when on).
RowLayout {
    id: toggle

    property bool checked: false
    property string description

    signal toggled(bool enabled)

    spacing: 16
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true

        Label {
            text: "Не пропускать трафик мимо VPN"
            font: AppTheme.label
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "settings.killSwitch.description"
            text: toggle.description
            font: AppTheme.body
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Clickable {
        id: control

        objectName: "settings.killSwitch"
        accessibleName: "Не пропускать трафик мимо VPN"
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: toggle.checked
        implicitWidth: 46
        implicitHeight: 26
        onClicked: toggle.toggled(!toggle.checked)

        Rectangle {
            anchors.fill: parent
            radius: 13
            color: toggle.checked ? AppTheme.primary : AppTheme.divider
            border.width: toggle.checked ? 0 : 1
            border.color: AppTheme.muted

            Rectangle {
                width: 20
                height: 20
                radius: 10
                x: toggle.checked ? parent.width - width - 3 : 3
                anchors.verticalCenter: parent.verticalCenter
                color: toggle.checked ? AppTheme.onDark : AppTheme.textSecondary
            }
        }
    }
}
