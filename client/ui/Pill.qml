import QtQuick
import QtQuick.Layouts
import QOR.Theme

// A small status pill: a coloured dot and a short text.
Rectangle {
    id: pill

    property string text
    property color tone: AppTheme.muted

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 28
    radius: height / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            width: 8
            height: 8
            radius: 4
            color: pill.tone
        }
        Label {
            objectName: pill.objectName + ".text"
            text: pill.text
            font: AppTheme.small
            color: pill.tone
        }
    }
}
