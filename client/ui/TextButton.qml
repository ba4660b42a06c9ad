import QtQuick
import QOR.Theme

// A flat button that is only its label.
Clickable {
    id: control

    property string label
    property color labelColor: AppTheme.secondary
    property bool actionable: true

    enabled: actionable
    accessibleName: label
    focusRadius: 10
    implicitHeight: 40
    implicitWidth: caption.implicitWidth + 24

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: control.down ? Qt.rgba(1, 1, 1, 0.08) : control.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
    }

    Text {
        id: caption
        anchors.centerIn: parent
        text: control.label
        font: AppTheme.label
        color: control.enabled ? control.labelColor : AppTheme.textSecondary
    }
}
