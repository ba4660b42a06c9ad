import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// One key of the key-switch list: its code (or id), plan and validity, and "Текущий" on the key
// in use; the others show an arrow.
Clickable {
    id: card

    property string title
    property string subtitle
    property bool current: false
    // The switch to this key is under way.
    property bool switching: false

    accessibleName: title
    implicitHeight: 64
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.down ? Qt.lighter(AppTheme.background, 1.4)
             : card.hovered && card.enabled ? Qt.lighter(AppTheme.background, 1.25)
             : Qt.lighter(AppTheme.background, 1.1)
        border.width: 1
        border.color: card.current ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.6)
                                   : AppTheme.divider
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 14
        spacing: 12

        Icon {
            name: "key"
            size: 20
            color: card.current ? AppTheme.primary : AppTheme.textSecondary
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: card.objectName + ".title"
                text: card.title
                font: AppTheme.mono
                color: AppTheme.onDark
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: card.objectName + ".subtitle"
                text: card.subtitle
                font: AppTheme.small
                color: AppTheme.textSecondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        Pill {
            visible: card.current
            text: "Текущий"
            tone: AppTheme.primary
        }
        Spinner {
            visible: card.switching
            color: AppTheme.secondary
        }
        Icon {
            visible: !card.current && !card.switching
            name: "chevron-right"
            size: 22
            color: AppTheme.textSecondary
        }
    }
}
