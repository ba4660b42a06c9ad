import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QOR.Theme

// The outlined button. Disabled without an action.
Button {
    id: control

    property string label
    property string iconName
    property color iconColor: AppTheme.onDark
    property bool actionable: true
    property bool fullWidth: false
    property real buttonHeight: 48

    enabled: actionable
    implicitHeight: buttonHeight
    implicitWidth: Math.max(buttonHeight, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 20
    rightPadding: 20
    opacity: enabled ? 1 : 0.45
    Layout.fillWidth: fullWidth
    Layout.preferredHeight: buttonHeight
    Accessible.name: label
    text: label

    contentItem: RowLayout {
        spacing: 8

        Item {
            Layout.fillWidth: true
        }

        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            size: 20
            color: control.iconColor
        }
        Text {
            text: control.label
            font: AppTheme.label
            color: AppTheme.onDark
        }
        Item {
            Layout.fillWidth: true
        }
    }

    background: Rectangle {
        radius: 12
        color: control.down ? Qt.rgba(1, 1, 1, 0.08) : control.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        border.width: 1
        border.color: Qt.rgba(AppTheme.onDark.r, AppTheme.onDark.g, AppTheme.onDark.b, 0.22)
    }
}
