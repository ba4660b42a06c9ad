pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Shell

// The wide frame's navigation: brand row, items, free space, update button, version and exit.
Rectangle {
    id: sidebar

    required property ShellViewModel model

    objectName: "sidebar"
    color: AppTheme.surface

    Rectangle {
        width: 1
        color: AppTheme.divider
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        anchors.topMargin: 20
        spacing: 4

        RowLayout {
            spacing: 10
            Layout.leftMargin: 8
            Layout.bottomMargin: 20

            Rectangle {
                width: 32
                height: 32
                radius: 8
                color: AppTheme.primary

                Text {
                    anchors.centerIn: parent
                    text: "Q"
                    font: AppTheme.subtitle
                    color: AppTheme.onDark
                }
            }
            Label {
                objectName: "sidebar.brand"
                text: "QOR VPN"
                font: AppTheme.subtitle
                color: AppTheme.onDark
            }
        }

        Repeater {
            model: sidebar.model.items

            delegate: Clickable {
                id: entry

                required property var modelData
                readonly property bool selected: modelData.selected

                objectName: "sidebar.item." + modelData.path
                accessibleName: modelData.label
                Accessible.role: Accessible.PageTab
                Accessible.selected: selected
                Layout.fillWidth: true
                implicitHeight: 40
                focusRadius: 10
                onClicked: sidebar.model.open(entry.modelData.path)

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: entry.selected ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.16)
                         : entry.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
                }
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    Icon {
                        name: entry.modelData.icon
                        size: 20
                        color: entry.selected ? AppTheme.primary : AppTheme.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: entry.modelData.label
                        font: AppTheme.label
                        color: entry.selected ? AppTheme.onDark : AppTheme.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        PrimaryButton {
            objectName: "sidebar.update"
            visible: sidebar.model.updateVisible
            label: sidebar.model.updateLabel
            iconName: "download"
            busy: sidebar.model.updateBusy
            busyLabel: sidebar.model.updateLabel
            fullWidth: true
            buttonHeight: 40
            Layout.bottomMargin: 8
            onClicked: sidebar.model.startUpdate()
        }

        Rectangle {
            color: AppTheme.divider
            implicitHeight: 1
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.leftMargin: 8
            Layout.topMargin: 4

            Label {
                objectName: "sidebar.version"
                text: sidebar.model.versionText
                font: AppTheme.small
                color: AppTheme.textSecondary
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "sidebar.exit"
                iconName: "logout"
                tip: "Выход"
                onClicked: sidebar.model.quit()
            }
        }
    }
}
