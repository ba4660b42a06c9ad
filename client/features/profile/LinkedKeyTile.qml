import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// One key of the account: how it came, its code, plan and validity, the device holding it, who
// activated it, and its status. A press opens its details.
Clickable {
    id: tile

    required property var key

    signal copy()

    accessibleName: key.title
    focusRadius: 10
    implicitHeight: row.implicitHeight + 20
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: tile.down ? Qt.rgba(1, 1, 1, 0.06) : tile.hovered ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
    }

    RowLayout {
        id: row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 12

        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 10
            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.14)
            Layout.alignment: Qt.AlignTop

            Icon {
                anchors.centerIn: parent
                name: tile.key.icon
                size: 20
                color: AppTheme.primary
            }
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true

            RowLayout {
                spacing: 2
                Layout.fillWidth: true

                Label {
                    objectName: tile.objectName + ".title"
                    text: tile.key.title
                    font: AppTheme.mono
                    color: AppTheme.onDark
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                IconButton {
                    objectName: tile.objectName + ".copy"
                    visible: tile.key.code !== ""
                    iconName: "copy"
                    iconSize: 18
                    tip: "Скопировать код"
                    implicitWidth: 30
                    implicitHeight: 30
                    onClicked: tile.copy()
                }
            }
            Label {
                objectName: tile.objectName + ".subtitle"
                text: tile.key.subtitle
                font: AppTheme.small
                color: AppTheme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                visible: tile.key.deviceLine !== ""
                spacing: 6
                Layout.fillWidth: true

                Icon {
                    name: tile.key.deviceIcon
                    size: 16
                    color: AppTheme.textSecondary
                }
                Label {
                    objectName: tile.objectName + ".device"
                    text: tile.key.deviceLine
                    font: AppTheme.small
                    color: AppTheme.textSecondary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Label {
                objectName: tile.objectName + ".activator"
                visible: tile.key.activator !== ""
                text: tile.key.activator
                font: AppTheme.small
                color: AppTheme.textSecondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        StatusPill {
            objectName: tile.objectName + ".pill"
            text: tile.key.pillText
            toneIndex: tile.key.pillTone
            Layout.alignment: Qt.AlignTop
        }
    }
}
