import QtQuick
import QtQuick.Layouts
import QOR.Theme

// The outlined button. Disabled without an action.
Clickable {
    id: control

    property string label
    property string iconName
    property color iconColor: AppTheme.onDark
    property bool actionable: true
    property bool fullWidth: false
    property real buttonHeight: 48

    enabled: actionable
    accessibleName: label
    implicitHeight: buttonHeight
    implicitWidth: Math.max(buttonHeight, content.implicitWidth + 40)
    opacity: enabled ? 1 : 0.45
    Layout.fillWidth: fullWidth
    Layout.preferredHeight: buttonHeight

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: control.down ? Qt.rgba(1, 1, 1, 0.08) : control.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        border.width: 1
        border.color: Qt.rgba(AppTheme.onDark.r, AppTheme.onDark.g, AppTheme.onDark.b, 0.22)
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            size: 20
            color: control.iconColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.label
            font: AppTheme.label
            color: AppTheme.onDark
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
