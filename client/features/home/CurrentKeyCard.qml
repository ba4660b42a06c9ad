import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// The access code of the session and how long it lasts; a press copies the code.
Clickable {
    id: card

    property string code
    property string expiry

    objectName: "keyCard"
    accessibleName: code
    focusRadius: 14
    implicitHeight: 72
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: card.down ? Qt.lighter(AppTheme.surface, 1.25) : card.hovered ? Qt.lighter(AppTheme.surface, 1.12) : AppTheme.surface
        border.width: 1
        border.color: AppTheme.divider
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 18
        spacing: 14

        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 10
            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)

            Icon {
                anchors.centerIn: parent
                name: "key"
                size: 22
                color: AppTheme.primary
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: "keyCard.code"
                text: card.code
                font: AppTheme.mono
                color: AppTheme.onDark
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "keyCard.expiry"
                text: card.expiry
                font: AppTheme.small
                color: AppTheme.textSecondary
                Layout.fillWidth: true
            }
        }
        Icon {
            name: "copy"
            size: 20
            color: AppTheme.textSecondary
        }
    }
}
