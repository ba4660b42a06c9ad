pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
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

            delegate: ItemDelegate {
                id: entry

                required property var modelData
                required property int index

                objectName: "bottomNav.item." + modelData.path
                highlighted: index === bar.model.bottomBarIndex
                Accessible.name: modelData.label
                Layout.fillWidth: true
                Layout.fillHeight: true
                onClicked: bar.model.open(entry.modelData.path)

                contentItem: Item {
                    Column {
                        anchors.centerIn: parent
                        spacing: 4

                        Rectangle {
                            width: 56
                            height: 28
                            radius: 14
                            color: entry.highlighted ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18) : "transparent"
                            anchors.horizontalCenter: parent.horizontalCenter

                            Icon {
                                anchors.centerIn: parent
                                name: entry.modelData.icon
                                size: 20
                                color: entry.highlighted ? AppTheme.primary : AppTheme.textSecondary
                            }
                        }
                        Text {
                            text: entry.modelData.label
                            font: AppTheme.small
                            color: entry.highlighted ? AppTheme.onDark : AppTheme.textSecondary
                            anchors.horizontalCenter: parent.horizontalCenter
                        }
                    }
                }

                background: Item {}
            }
        }
    }
}
