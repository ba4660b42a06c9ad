import QtQuick
import QtQuick.Controls.Basic
import QOR.Theme

// A round button showing only an icon; its tooltip is also its accessible name.
Button {
    id: control

    property string iconName
    property color iconColor: AppTheme.textSecondary
    property string tip
    property real iconSize: 20

    implicitWidth: 36
    implicitHeight: 36
    padding: 0
    Accessible.name: tip
    ToolTip.text: tip
    ToolTip.visible: hovered && tip !== ""
    ToolTip.delay: 500

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.enabled ? control.iconColor : AppTheme.muted
        }
    }

    background: Rectangle {
        radius: width / 2
        color: control.down ? Qt.rgba(1, 1, 1, 0.1) : control.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
    }
}
