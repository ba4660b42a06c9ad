import QtQuick
import QtQml
import QOR.Theme

// A short hint above its parent, shown after the pointer rests on it for a moment.
Rectangle {
    id: tooltip

    property string text
    property bool shown: false

    visible: false
    z: 100
    width: hint.implicitWidth + 16
    height: hint.implicitHeight + 10
    x: Math.max(-parent.x, (parent.width - width) / 2)
    y: -height - 6
    radius: 6
    color: Qt.lighter(AppTheme.surface, 1.6)
    border.width: 1
    border.color: AppTheme.divider
    onShownChanged: {
        if (shown)
            delay.restart();
        else {
            delay.stop();
            visible = false;
        }
    }

    Timer {
        id: delay
        interval: 500
        onTriggered: tooltip.visible = true
    }

    Text {
        id: hint
        anchors.centerIn: parent
        text: tooltip.text
        font: AppTheme.small
        color: AppTheme.onDark
    }
}
