import QtQuick
import QtQuick.Layouts
import QOR.Theme

// The filled accent button. Disabled without an action or while busy; busy shows a small spinner
// instead of icon and label (followed by busyLabel when one is given).
Clickable {
    id: control

    property string label
    property string iconName
    // False when the button has no action: it is shown, but cannot be pressed.
    property bool actionable: true
    property bool busy: false
    property string busyLabel
    property bool fullWidth: false
    property real buttonHeight: 48

    enabled: actionable && !busy
    accessibleName: busy && busyLabel !== "" ? busyLabel : label
    implicitHeight: buttonHeight
    implicitWidth: Math.max(buttonHeight, content.implicitWidth + 40)
    Layout.fillWidth: fullWidth
    Layout.preferredHeight: buttonHeight

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: !control.enabled ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
             : control.down ? Qt.darker(AppTheme.primary, 1.12)
             : control.hovered ? Qt.lighter(AppTheme.primary, 1.08)
             : AppTheme.primary
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        Spinner {
            visible: control.busy
            color: AppTheme.onDark
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            visible: !control.busy && control.iconName !== ""
            name: control.iconName
            size: 20
            color: AppTheme.onDark
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: !control.busy || control.busyLabel !== ""
            text: control.busy ? control.busyLabel : control.label
            font: AppTheme.label
            color: AppTheme.onDark
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
