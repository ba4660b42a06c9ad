import QtQuick
import QtQuick.Controls.Basic
import QOR.Theme

// A flat button that is only its label.
Button {
    id: control

    property string label
    property color labelColor: AppTheme.secondary
    property bool actionable: true

    enabled: actionable
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    Accessible.name: label
    text: label

    contentItem: Text {
        text: control.label
        font: AppTheme.label
        color: control.enabled ? control.labelColor : AppTheme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 10
        color: control.down ? Qt.rgba(1, 1, 1, 0.08) : control.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
    }
}
