import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QOR.Theme

// The filled accent button. Disabled without an action or while busy; busy shows a small spinner
// instead of icon and label.
Button {
    id: control

    property string label
    property string iconName
    // False when the button has no action: it is shown, but cannot be pressed.
    property bool actionable: true
    property bool busy: false
    property bool fullWidth: false
    property real buttonHeight: 48

    enabled: actionable && !busy
    implicitHeight: buttonHeight
    implicitWidth: Math.max(buttonHeight, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 20
    rightPadding: 20
    Layout.fillWidth: fullWidth
    Layout.preferredHeight: buttonHeight
    Accessible.name: label
    text: label

    contentItem: RowLayout {
        spacing: 8

        Item {
            Layout.fillWidth: true
        }

        Spinner {
            visible: control.busy
            color: AppTheme.onDark
        }
        Icon {
            visible: !control.busy && control.iconName !== ""
            name: control.iconName
            size: 20
            color: AppTheme.onDark
        }
        Text {
            visible: !control.busy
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
        color: !control.enabled ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
             : control.down ? Qt.darker(AppTheme.primary, 1.12)
             : control.hovered ? Qt.lighter(AppTheme.primary, 1.08)
             : AppTheme.primary
    }
}
