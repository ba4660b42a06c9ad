pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Shell

// The compact frame's navigation bar: one item per page, labels always shown.
Rectangle {
    id: bar

    required property ShellViewModel model

    objectName: "bottomNav"
    color: AppTheme.surface

    Rectangle {
        height: 1
        color: AppTheme.divider
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: bar.model.items

            delegate: Clickable {
                id: entry

                required property var modelData
                required property int index
                readonly property bool selected: index === bar.model.bottomBarIndex

                objectName: "bottomNav.item." + modelData.path
                accessibleName: modelData.label
                Accessible.role: Accessible.PageTab
                Accessible.selected: selected
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The bar is at the window's edge: the ring is drawn inside the item.
                focusRadius: 16
                focusOffset: -4
                onClicked: bar.model.open(entry.modelData.path)

                Column {
                    anchors.centerIn: parent
                    spacing: 4

                    Rectangle {
                        width: 56
                        height: 28
                        radius: 14
                        color: entry.selected ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18) : "transparent"
                        anchors.horizontalCenter: parent.horizontalCenter

                        Icon {
                            anchors.centerIn: parent
                            name: entry.modelData.icon
                            size: 20
                            color: entry.selected ? AppTheme.primary : AppTheme.textSecondary
                        }
                    }
                    Text {
                        text: entry.modelData.label
                        font: AppTheme.small
                        color: entry.selected ? AppTheme.onDark : AppTheme.textSecondary
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                }
            }
        }
    }
}
