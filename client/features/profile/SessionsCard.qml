pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// "Активные устройства": the devices signed in to the account.
Card {
    id: card

    required property SessionsViewModel model

    objectName: "sessionsCard"
    Component.onCompleted: card.model.shown()

    CardHeader {
        title: "Активные устройства"
        refreshName: "sessionsCard.refresh"
        onRefresh: card.model.refresh()
    }
    Spinner {
        objectName: "sessionsCard.loading"
        visible: card.model.state === SessionsViewModel.Loading
        size: 16
        color: AppTheme.textSecondary
    }
    Label {
        objectName: "sessionsCard.error"
        visible: card.model.state === SessionsViewModel.Error
        text: card.model.errorText
        font: AppTheme.body
        color: AppTheme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "sessionsCard.empty"
        visible: card.model.state === SessionsViewModel.Loaded && card.model.rows.length === 0
        text: "Нет привязанных устройств"
        font: AppTheme.body
        color: AppTheme.textSecondary
        Layout.fillWidth: true
    }
    Repeater {
        model: card.model.rows

        delegate: ColumnLayout {
            id: row

            required property var modelData
            required property int index

            spacing: 10
            Layout.fillWidth: true

            Divider {
                visible: row.index > 0
            }
            RowLayout {
                spacing: 12
                Layout.fillWidth: true

                Icon {
                    name: row.modelData.icon
                    size: 22
                    color: AppTheme.textSecondary
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Label {
                        objectName: "sessionsCard.row" + row.index + ".title"
                        text: row.modelData.title
                        font: AppTheme.label
                        color: AppTheme.onDark
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "sessionsCard.row" + row.index + ".subtitle"
                        text: row.modelData.subtitle
                        font: AppTheme.small
                        color: AppTheme.textSecondary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
