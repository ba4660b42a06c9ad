import QtQuick
import QOR.Theme

// A round button showing only an icon; its tooltip is also its accessible name.
Clickable {
    id: control

    property string iconName
    property color iconColor: AppTheme.textSecondary
    property string tip
    property real iconSize: 20

    accessibleName: tip
    focusRadius: width / 2
    implicitWidth: 36
    implicitHeight: 36

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: control.down ? Qt.rgba(1, 1, 1, 0.1) : control.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
    }

    Icon {
        anchors.centerIn: parent
        name: control.iconName
        size: control.iconSize
        color: control.enabled ? control.iconColor : AppTheme.muted
    }

    Tooltip {
        text: control.tip
        shown: control.hovered && control.tip !== ""
    }
}
