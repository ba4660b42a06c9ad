import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// One choice of a group; the whole row is one tap target.
Clickable {
    id: row

    property bool selected: false
    property string title
    property string description

    accessibleName: title
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: row.selected ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.1)
             : row.hovered ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
        border.width: row.selected ? 1.5 : 1
        border.color: row.selected ? AppTheme.primary : AppTheme.divider
    }

    RowLayout {
        id: content
        x: 14
        y: 14
        width: row.width - 28
        spacing: 12

        Icon {
            name: row.selected ? "radio-on" : "radio-off"
            size: 20
            color: row.selected ? AppTheme.primary : AppTheme.muted
            Layout.preferredHeight: 20
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            Text {
                text: row.title
                font: AppTheme.subtitle
                color: AppTheme.onDark
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: row.description
                font: AppTheme.body
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
